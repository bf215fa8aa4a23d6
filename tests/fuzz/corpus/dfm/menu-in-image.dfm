object Form1: TForm1
  object Image1: TImage
    object Show1: TMenuItem
    end
  end
end
