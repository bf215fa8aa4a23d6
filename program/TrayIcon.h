// The program's icon in the notification area.
#pragma once

#include "winapi/winapi.h"

class TForm1;

constexpr UINT WM_TRAYICON = WM_USER + 100;  // the icon's callback message, 1124

extern NOTIFYICONDATA IconData;  // filled once; the same record deletes the icon
extern bool TrayIconAdded;

// Puts the icon of the form's Image1 in the notification area, with the
// form's window receiving its mouse events.
void AddTrayIcon(TForm1* form);
