object Form2: TForm2
  BorderStyle = bsDialog
  Position = poScreenCenter
  object Panel1: TPanel
    BevelInner = bvRaised
    BevelOuter = bvLowered
    TabOrder = 0
    object Label1: TLabel
      Alignment = taCenter
      AutoSize = False
      WordWrap = True
      ParentFont = False
    end
  end
  object BitBtn1: TBitBtn
    Kind = bkOK
  end
end
