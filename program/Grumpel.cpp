// The program's entry.
#include "MainUnit.h"
#include "Unit2.h"

#include "vcl/Application.h"

using namespace vcl;

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int)
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        // Both forms are created before the message loop starts, because a menu handler of Form1
        // shows Form2 through its global pointer.
        Application->CreateForm(Form2);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}
