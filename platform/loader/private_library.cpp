/*
 * Looks for a private part in two places in turn, and loads it when it is a library. A candidate
 * that does not open, or that carries another build id, is passed over, so a stale copy beside the
 * executable does not hide a matching installed one. find checks only that the file exists.
 */
#include "loader/private_library.h"

#include "build_id.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#ifndef GRUMPEL_PRIVATE_LIBDIR
#error "GRUMPEL_PRIVATE_LIBDIR must say where the private parts are installed, relative to the executable"
#endif

#ifdef GRUMPEL_DEEPBIND
constexpr int kBinding = RTLD_DEEPBIND;
#else
constexpr int kBinding = 0;
#endif

namespace privlib {
namespace {

// The places a private part may be, in the order they are tried: beside the
// executable (the build), and in the private folder the package installs.
std::array<std::string, 2> places(const char* file)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    // The + 1 keeps the slash: /opt/x/bin/app gives /opt/x/bin/, ready for the file name.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    return {dir + file, dir + GRUMPEL_PRIVATE_LIBDIR "/" + file};
}

}  // namespace

std::string find(const char* file)
{
    for (const std::string& path : places(file))
        if (::access(path.c_str(), F_OK) == 0)
            return path;
    return {};
}

void* load(const char* file, std::string& why)
{
    why = "not found";
    for (const std::string& path : places(file)) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW makes a missing symbol fail here, while the next place can still be tried, and
        // not at some later call.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kBinding);
        if (!library) {
            why = ::dlerror();
            continue;
        }
        const auto* id = static_cast<const char*>(::dlsym(library, "grumpel_build_id"));
        if (id && std::strcmp(id, GRUMPEL_BUILD_ID) == 0)
            return library;
        ::dlclose(library);
        why = "it is of another build";
    }
    return nullptr;
}

}  // namespace privlib
