/*
 * Fills the one shared icon record from the form and registers it with the shell, which then
 * reports the icon's mouse events to the form's window.
 */
#include "TrayIcon.h"

#include "MainUnit.h"

#include <cstring>

NOTIFYICONDATA IconData{};
bool TrayIconAdded = false;

void AddTrayIcon(TForm1* form)
{
    IconData.cbSize = sizeof(NOTIFYICONDATA);
    IconData.hWnd = form->Handle();
    IconData.uID = 0;
    IconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    IconData.uCallbackMessage = WM_TRAYICON;
    IconData.hIcon = form->Image1->Picture()->Icon()->Handle();
    std::memcpy(IconData.szTip, "Grumpel says...", 16);  // its 15 characters and the zero
    Shell_NotifyIconA(NIM_ADD, &IconData);
    TrayIconAdded = true;
}
