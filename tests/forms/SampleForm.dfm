object SampleForm: TSampleForm
  Left = 40
  Top = 30
  Caption = 'Sample '#8211' it''s'
  ClientHeight = 200
  ClientWidth = 320
  Color = clWindow
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -15
  Font.Name = 'DejaVu Serif'
  Font.Style = [fsBold]
  TextHeight = 19
  object NameLabel: TLabel
    Left = 8
    Top = 8
    Width = 60
    Height = 19
    Caption = 'Name'
  end
  object NameEdit: TEdit
    Left = 56
    Top = 8
    Width = 150
    Height = 23
    TabOrder = 2
    Text = 'first'
  end
  object GoButton: TButton
    Left = 216
    Top = 8
    Width = 75
    Height = 25
    Caption = 'Go'
    TabOrder = 1
    OnClick = GoClick
  end
  object FailButton: TButton
    Left = 216
    Top = 40
    Width = 75
    Height = 25
    Caption = 'Fail'
    TabOrder = 3
    OnClick = FailClick
  end
  object Notes: TMemo
    Left = 8
    Top = 72
    Width = 300
    Height = 120
    TabOrder = 0
  end
end
