// The About box.
#pragma once

#include "vcl/Buttons.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

// Holds the box's picture, labels, panel and button as pointers that start null; Class() registers
// each under its member's own name.
class TForm2 : public vcl::TForm {
public:
    vcl::TImage* Image2 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    vcl::TBitBtn* BitBtn1 = nullptr;

    explicit TForm2(vcl::TComponent* Owner);
    static const vcl::FormClass& Class();
};

extern TForm2* Form2;
