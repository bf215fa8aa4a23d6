object Form1: TForm1
  PopupMenu = Nobody
end
