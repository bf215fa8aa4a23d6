object Form1: TForm1
  Caption = #256
end
