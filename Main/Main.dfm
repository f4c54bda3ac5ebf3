object Form9: TForm9
  Left = 0
  Top = 0
  Caption = 'Form9'
  ClientHeight = 629
  ClientWidth = 938
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'Segoe UI'
  Font.Style = []
  TextHeight = 15
  object Label1: TLabel
    Left = 16
    Top = 11
    Width = 21
    Height = 15
    Caption = 'URL'
  end
  object URLEdit: TEdit
    Left = 16
    Top = 32
    Width = 697
    Height = 23
    TabOrder = 0
    Text = '@TAVREL_DEFAULT_URL@'
  end
  object Button1: TButton
    Left = 736
    Top = 32
    Width = 75
    Height = 25
    Caption = 'Start'
    TabOrder = 1
    OnClick = Button1Click
  end
  object Log: TMemo
    Left = 16
    Top = 72
    Width = 914
    Height = 549
    TabOrder = 2
  end
end
