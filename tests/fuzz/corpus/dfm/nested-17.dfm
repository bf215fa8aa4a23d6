object Form1: TForm1
object P0: TPanel
 object P1: TPanel
  object P2: TPanel
   object P3: TPanel
    object P4: TPanel
     object P5: TPanel
      object P6: TPanel
       object P7: TPanel
        object P8: TPanel
         object P9: TPanel
          object P10: TPanel
           object P11: TPanel
            object P12: TPanel
             object P13: TPanel
              object P14: TPanel
               object P15: TPanel
                object P16: TPanel
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
