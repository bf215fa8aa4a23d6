// The executable's side of the crossing (qt/binding.h): each function of the
// binding's interface, here, loads the binding's library on first use and
// calls on through the library's export of it.
#include "loader/private_library.h"

#include "base/diagnostics.h"

#include <dlfcn.h>

namespace {

// A function's export in the binding's library, which is loaded the first
// time: the program cannot go on without it.
void* bindingSymbol(const char* symbol)
{
    static void* const library = [] {
        std::string why;
        void* loaded = privlib::load("libgrumpel-qt.so", why);
        if (!loaded)
            diagnostics::fatal("cannot load its window system part, libgrumpel-qt.so (%s)", why.c_str());
        return loaded;
    }();
    void* found = ::dlsym(library, symbol);
    if (!found)
        diagnostics::fatal("cannot load its window system part, libgrumpel-qt.so (it has no %s)", symbol);
    return found;
}

}  // namespace

#define GRUMPEL_BINDING(result, name, parameters, arguments)                                  \
    result name parameters                                                                    \
    {                                                                                         \
        static const auto call =                                                              \
            *reinterpret_cast<result(* const*) parameters>(bindingSymbol("grumpel_qt_" #name)); \
        return call arguments;                                                                \
    }

#include "qt/interface.h"
