object Form2: TForm2
  Left = 452
  Top = 302
  BorderIcons = []
  BorderStyle = bsSingle
  Caption = 'About'
  ClientHeight = 135
  ClientWidth = 306
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  PixelsPerInch = 96
  Position = poScreenCenter
  TextHeight = 13
  object Image2: TImage
    Left = 8
    Top = 3
    Width = 97
    Height = 94
    Center = True
    Picture.Bitmap = 'RESTING'
  end
  object Label1: TLabel
    Left = 136
    Top = 48
    Width = 144
    Height = 13
    Caption = 'Coded by two lovable scamps:'
  end
  object Label2: TLabel
    Left = 136
    Top = 72
    Width = 135
    Height = 13
    Caption = 'Milo Tattersall && Dot Pemberly'
  end
  object Label3: TLabel
    Left = 112
    Top = 96
    Width = 183
    Height = 29
    Alignment = taCenter
    AutoSize = False
    Caption = '"Follow your dreams, we''re living proof. Beefcake!  BEEFCAKE!"'
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    ParentFont = False
    WordWrap = True
  end
  object Panel1: TPanel
    Left = 120
    Top = 8
    Width = 177
    Height = 25
    BevelInner = bvLowered
    Caption = 'Grumpel Says v1.0'
    TabOrder = 0
  end
  object BitBtn1: TBitBtn
    Left = 16
    Top = 104
    Width = 75
    Height = 25
    Kind = bkOK
    TabOrder = 1
  end
end
