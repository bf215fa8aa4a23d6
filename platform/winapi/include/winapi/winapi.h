// The Windows operations the program calls, declared from their documented
// values, grouped by the module that provides them on Windows. Each module's
// file (kernel32.cpp, user32.cpp, winmm.cpp, shell32.cpp) provides them on
// Linux.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using CHAR = char;
using LPCSTR = const char*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Handles are 32-bit values, as on the original platform. A table maps them
// to the objects behind them; an unknown or stale handle fails harmlessly.
enum class HWND : std::uint32_t {};
enum class HICON : std::uint32_t {};
enum class HRSRC : std::uint32_t {};
enum class HGLOBAL : std::uint32_t {};
enum class HMENU : std::uint32_t {};
enum class HMODULE : std::uint32_t {};
enum class HINSTANCE : std::uint32_t {};

// --- kernel32: the program's resources -------------------------------------
HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
const void* LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
BOOL FreeResource(HGLOBAL hResData);

// --- winmm: sound ----------------------------------------------------------
constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_NODEFAULT = 0x0002;
constexpr UINT SND_MEMORY = 0x0004;

BOOL sndPlaySoundA(LPCSTR pszSound, UINT fuSound);

// --- user32: messages, windows and the pointer -----------------------------
// A message as a window's procedure receives it.
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

constexpr UINT WM_SHOWWINDOW = 0x0018;  // WParam: TRUE when shown, FALSE when hidden
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;

// Hands a message to the window's procedure at once and returns its result.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Queues a message for the window behind hWnd; its procedure takes it once
// the GUI thread gets back to its message loop, in order.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);

BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL DestroyWindow(HWND hWnd);

struct POINT {
    LONG x;
    LONG y;
};

BOOL GetCursorPos(POINT* lpPoint);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// Shows or hides the window, and tells its procedure so (WM_SHOWWINDOW)
// when that changes; nonzero if it was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Shows the popup menu at a screen position and returns once it has closed.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);
BOOL DestroyMenu(HMENU hMenu);
BOOL DestroyIcon(HICON hIcon);

// --- shell32: the notification area ----------------------------------------
constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_DELETE = 2;

constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;

struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[64];
};
static_assert(sizeof(NOTIFYICONDATAA) == 88, "NOTIFYICONDATA is 88 bytes");
using NOTIFYICONDATA = NOTIFYICONDATAA;

BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA* lpData);

// --- the entry ---------------------------------------------------------------
#define WINAPI
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, char* lpCmdLine, int nCmdShow);
