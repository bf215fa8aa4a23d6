object Form1: TForm1
  object Image1: TImage
    Picture.Bitmap = 'NOTHERE'
    Picture.Icon = 'RESTING'
  end
end
