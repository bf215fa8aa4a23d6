// comment
object Form1: TForm1 // here
  // Left = 1
end // the end