// The process entry: hands over to the program's WinMain, as the original
// platform's start-up code does.
#include "Forms.h"

int main()
{
    vcl::Application = new vcl::TApplication;
    char commandLine[] = "";
    const int result = WinMain(HINSTANCE{1}, HINSTANCE{0}, commandLine, SW_SHOWNORMAL);
    delete vcl::Application;
    vcl::Application = nullptr;
    vcl::ShutdownToolkit();
    return result;
}
