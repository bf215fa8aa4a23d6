object Form1: TForm1
  object Image1: TImage
  end
  object Image1: TImage
  end
end
