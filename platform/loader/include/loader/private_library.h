// The program's private parts: its Qt part, the library libgrumpel-qt.so,
// and its sound service, the executable grumpel-sound. Each is looked for
// beside the executable (the build tree), then where the package installs
// them, and taken only when of this very build.
#pragma once

#include <string>

namespace privlib {

// Where the private part `file` is; empty where it is nowhere.
std::string find(const char* file);

// The library `file` of this build, loaded (a dlopen handle); null where
// there is none, with why in `why`.
void* load(const char* file, std::string& why);

}  // namespace privlib
