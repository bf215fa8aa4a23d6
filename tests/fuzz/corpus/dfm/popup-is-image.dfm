object Form1: TForm1
  PopupMenu = Image1
  object Image1: TImage
  end
end
