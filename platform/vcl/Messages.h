// Window messages as the form classes receive them.
#pragma once

#include "../winapi/winapi.h"

namespace vcl {

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

}  // namespace vcl
