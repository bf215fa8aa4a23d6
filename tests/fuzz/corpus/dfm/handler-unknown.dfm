object Form1: TForm1
  OnCreate = Exit1Click
  OnClose = FormCreate
  OnShow = Nothing
end
