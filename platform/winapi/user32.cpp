// user32: messages, the application's window and the pointer. Posted
// messages go through the binding's queue (qt::post) to the form behind the
// handle, whose Dispatch takes them on the GUI thread; ShowWindow on the
// application's window is its presence in the taskbar; the pointer's place
// comes from the binding.
#include "winapi.h"

#include "dispatch.h"

#include "qt/toolkit.h"
#include "vcl/Forms.h"

namespace winapi {

bool dispatch(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    vcl::TForm* form = vcl::TForm::FromHandle(hWnd);
    if (!form)
        return false;
    vcl::TMessage m{Msg, wParam, lParam, 0};
    vcl::CallHandler([&] { form->Dispatch(m); });
    return true;
}

}  // namespace winapi

// PostMessageA (user32)
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!vcl::TForm::FromHandle(hWnd))
        return FALSE;
    qt::post([=] { winapi::dispatch(hWnd, Msg, wParam, lParam); });
    return TRUE;
}

// PostQuitMessage (user32)
void PostQuitMessage(int nExitCode) { qt::quit(nExitCode); }

// ShowWindow (user32)
BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    // The program uses it on the application's own window only, for its
    // presence in the taskbar.
    vcl::TApplication* app = vcl::Application;
    if (!app || hWnd != app->Handle() || (nCmdShow != SW_HIDE && nCmdShow != SW_SHOWNORMAL))
        return FALSE;
    const BOOL was = app->InTaskbar() ? TRUE : FALSE;
    app->SetInTaskbar(nCmdShow == SW_SHOWNORMAL);
    return was;
}

// GetCursorPos (user32)
BOOL GetCursorPos(POINT* lpPoint)
{
    if (!lpPoint)
        return FALSE;
    int x = 0, y = 0;
    qt::cursorPos(x, y);
    lpPoint->x = x;
    lpPoint->y = y;
    return TRUE;
}
