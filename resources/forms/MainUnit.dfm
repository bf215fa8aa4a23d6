object Form1: TForm1
  Left = 622
  Top = 191
  Width = 112
  Height = 116
  BorderIcons = []
  Caption = 'Grumpel Says...'
  ClientHeight = 89
  ClientWidth = 104
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Hint = 'Grumpel Says...'
  PixelsPerInch = 96
  PopupMenu = KickPop
  ShowHint = True
  TextHeight = 13
  OnClose = FormClose
  OnCreate = FormCreate
  OnShow = FormShow
  object Image3: TImage
    Left = 0
    Top = 0
    Width = 104
    Height = 89
    Align = alClient
    Center = True
    Picture.Bitmap = 'SHOUTING'
  end
  object Image1: TImage
    Left = 8
    Top = 0
    Width = 33
    Height = 33
    Picture.Icon = 'MAINICON'
    Visible = False
  end
  object Image2: TImage
    Left = 0
    Top = 0
    Width = 104
    Height = 89
    Align = alClient
    Center = True
    Picture.Bitmap = 'RESTING'
    OnDblClick = Image2DblClick
  end
  object KickPop: TPopupMenu
    object Show1: TMenuItem
      Caption = 'Show'
      Checked = True
      OnClick = Show1Click
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object followYourDreams1: TMenuItem
      Caption = 'Follow Your Dreams...'
      OnClick = followYourDreams1Click
    end
    object KickAss1: TMenuItem
      Caption = 'KickAss'
      object KickAss11: TMenuItem
        Caption = 'KickAss1'
        OnClick = KickAss11Click
      end
      object KickAss21: TMenuItem
        Caption = 'KickAss2'
        OnClick = SpeedButton2Click
      end
      object KickAss31: TMenuItem
        Caption = 'KickAss3'
        OnClick = KickAss31Click
      end
      object KickAss41: TMenuItem
        Caption = 'KickAss4'
        OnClick = KickAss41Click
      end
    end
    object Threats1: TMenuItem
      Caption = 'Threats'
      object GetYourBitchAss1: TMenuItem
        Caption = 'Get Your Bitch Ass...'
        OnClick = GetYourBitchAss1Click
      end
      object IllBlowYourHeadOff1: TMenuItem
        Caption = 'I''ll Blow Your Head Off...'
        OnClick = IllBlowYourHeadOff1Click
      end
      object KnitmeaSweater1: TMenuItem
        Caption = 'Knit Me a Sweater...'
        OnClick = KnitmeaSweater1Click
      end
    end
    object Comebacks1: TMenuItem
      Caption = 'Comebacks'
      object IWouldifICould1: TMenuItem
        Caption = 'I Would if I Could....'
        OnClick = IWouldifICould1Click
      end
      object ImnotFat1: TMenuItem
        Caption = 'I''m not Fat...'
        OnClick = ImnotFat1Click
      end
      object OwThatHurts1: TMenuItem
        Caption = 'Ow, That Hurts...'
        OnClick = OwThatHurts1Click
      end
      object SOB1: TMenuItem
        Caption = 'Sonnofa...'
        OnClick = SOB1Click
      end
      object ShuttheHellUp1: TMenuItem
        Caption = 'Shut the Hell Up...'
        OnClick = ShuttheHellUp1Click
      end
      object YouScrawnyWeaklings1: TMenuItem
        Caption = 'You Scrawny Weaklings...'
        OnClick = YouScrawnyWeaklings1Click
      end
    end
    object Misc1: TMenuItem
      Caption = 'Misc'
      object Withdrawl1: TMenuItem
        Caption = 'Withdrawl....'
        OnClick = Withdrawl1Click
      end
    end
    object N2: TMenuItem
      Caption = '-'
    end
    object AboutGrumpelSays1: TMenuItem
      Caption = 'About Grumpel Says...'
      OnClick = AboutGrumpelSays1Click
    end
    object Exit1: TMenuItem
      Caption = 'Exit'
      OnClick = Exit1Click
    end
  end
end
