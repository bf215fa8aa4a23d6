object AboutBox: TForm2
end
