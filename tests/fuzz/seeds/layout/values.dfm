object Probe: TProbeForm
  Caption = 'It''s '#$41#66'c' +
    ' caf'#233' Gr\xC3\xBC\xC3\x9Fe'
  Left = -12
  Color = $00FF8000
  Font.Style = [fsBold, fsItalic]
  Font.Name = ''
  Empty = []
  object Inner: TLabel
    OnClick = GoClick
    object Deeper: TButton
    end
  end
  object Second: TEdit
  END
end
