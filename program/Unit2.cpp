/*
 * Ties the form's member pointers to the component names used with Unit2.dfm. Class() builds that
 * description on its first call and returns the same one afterwards.
 */
#include "Unit2.h"

using namespace vcl;

TForm2* Form2 = nullptr;

TForm2::TForm2(TComponent* Owner) : TForm(Owner) {}

const FormClass& TForm2::Class()
{
    static const FormClass info = [] {
        FormClass c("TForm2", "Unit2.dfm");
        c.Field("Image2", &TForm2::Image2).Field("Label1", &TForm2::Label1).Field("Label2", &TForm2::Label2);
        c.Field("Label3", &TForm2::Label3).Field("Panel1", &TForm2::Panel1).Field("BitBtn1", &TForm2::BitBtn1);
        return c;
    }();
    return info;
}
