// The executable's side of binding.h: each of the binding's functions, here,
// loads the binding's library on first use and calls on through its table.
#include "qt/binding.h"

#include "diagnostics.h"
#include "private_library.h"

namespace qt {
namespace {

const Binding& binding()
{
    static const Binding* const table = [] {
        std::string why;
        auto* entry = reinterpret_cast<const Binding* (*)()>(privlib::load("libgrumpel-qt.so", "grumpel_qt_binding", why));
        if (!entry)
            diagnostics::fatal("cannot load its window system part, libgrumpel-qt.so (%s)", why.c_str());
        return entry();
    }();
    return *table;
}

}  // namespace

#define GRUMPEL_QT_FORWARD(result, name, parameters, arguments) \
    result name parameters { return binding().name arguments; }
GRUMPEL_QT_FUNCTIONS(GRUMPEL_QT_FORWARD)
#undef GRUMPEL_QT_FORWARD

}  // namespace qt
