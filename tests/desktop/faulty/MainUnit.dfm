object Form1: TForm1
  Colour = 5
end
