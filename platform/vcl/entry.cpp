// The process entry: hands over to the program's WinMain, as the original
// platform's start-up code does.
#include "Forms.h"
#include "toolkit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    vcl::toolkit::setArguments(argc, argv);
    vcl::Application = new vcl::TApplication;
    char commandLine[] = "";
    const int result = WinMain(HINSTANCE{1}, HINSTANCE{0}, commandLine, SW_SHOWNORMAL);
    delete vcl::Application;
    vcl::Application = nullptr;
    delete QCoreApplication::instance();
    return result;
}
