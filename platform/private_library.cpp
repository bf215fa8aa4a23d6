/*
 * Tries two paths built from the executable's own place and gives back the symbol from the first
 * library whose build identity matches. A miss at one path moves on to the next.
 */
#include "private_library.h"

#include "build_id.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#ifndef GRUMPEL_PRIVATE_LIBDIR
#error "GRUMPEL_PRIVATE_LIBDIR must say where the private libraries are installed, relative to the executable"
#endif

#ifdef GRUMPEL_DEEPBIND
constexpr int kBinding = RTLD_DEEPBIND;
#else
constexpr int kBinding = 0;
#endif

namespace privlib {

void* load(const char* file, const char* symbol, std::string& why)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    // Keeps the last slash: /opt/app/bin/name gives /opt/app/bin/.
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    why = "not found";
    for (const std::string& path : {dir + file, dir + GRUMPEL_PRIVATE_LIBDIR "/" + file}) {
        // A missing file leaves `why` alone, so the reason the first path gave survives.
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW makes an unresolved function fail here, where `why` can tell it, not at a later
        // call.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kBinding);
        if (!library) {
            why = ::dlerror();
            continue;
        }
        const auto* id = static_cast<const char*>(::dlsym(library, "grumpel_build_id"));
        void* found = ::dlsym(library, symbol);
        if (id && found && std::strcmp(id, GRUMPEL_BUILD_ID) == 0)
            return found;
        why = "it is of another build";
    }
    return nullptr;
}

}  // namespace privlib
