object Form1: TForm1
  Left = -0
  Top = -2147483648
  Width = 2147483647
  Height = 1000000000
end
