object Form1: TForm1
  object Image1: TButton
  end
end
