object Probe: TProbeForm
  Tag = +7
  Text = #13#10
end
