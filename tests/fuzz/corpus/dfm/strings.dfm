object Form1: TForm1
  Caption = 'It''s'#39#13#10'x'#255
  Hint = #71#114
  Font.Name = ''
end
