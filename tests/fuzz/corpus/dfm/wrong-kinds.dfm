object Form1: TForm1
  Left = 'x'
  Caption = 3
  Visible = Maybe
  Align = [alTop]
end
