// Handing a message to the form behind a window handle, as the message loop
// does with a posted one: through the form's Dispatch, from the one place
// where events reach handlers.
#pragma once

#include "winapi.h"

namespace winapi {

// Hands the message over at once; false when the handle names no form.
bool dispatch(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

}  // namespace winapi
