// The executable's side of binding.h: each of the binding's functions, here,
// loads the binding's library on first use and calls on through its table.
// The library is looked for beside the executable (the build tree) and where
// the package installs it.
#include "qt/binding.h"

#include "qt/binding_id.h"

#include "diagnostics.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#ifndef GRUMPEL_QT_INSTALLED_DIR
#error "GRUMPEL_QT_INSTALLED_DIR must say where the binding is installed, relative to the executable"
#endif

namespace qt {
namespace {

const Binding& binding()
{
    static const Binding* const table = [] {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, std::size_t(n)) : std::string();
        dir = dir.substr(0, dir.find_last_of('/') + 1);
        std::string why = "not found";
        for (const std::string& path : {dir + "libgrumpel-qt.so", dir + GRUMPEL_QT_INSTALLED_DIR "/libgrumpel-qt.so"}) {
            if (::access(path.c_str(), F_OK) != 0)
                continue;
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            auto* entry = library ? reinterpret_cast<const Binding* (*)()>(::dlsym(library, "grumpel_qt_binding")) : nullptr;
            const Binding* found = entry ? entry() : nullptr;
            if (found && std::strcmp(found->identity, GRUMPEL_BINDING_ID) == 0)
                return found;
            why = library ? "it is of another build" : ::dlerror();
        }
        diagnostics::fatal("cannot load its window system part, libgrumpel-qt.so (%s)", why.c_str());
    }();
    return *table;
}

}  // namespace

#define GRUMPEL_QT_FORWARD(result, name, parameters, arguments) \
    result name parameters { return binding().name arguments; }
GRUMPEL_QT_FUNCTIONS(GRUMPEL_QT_FORWARD)
#undef GRUMPEL_QT_FORWARD

}  // namespace qt
