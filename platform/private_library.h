// The program's private libraries, its Qt part (libgrumpel-qt.so) and its
// sound part (libgrumpel-sound.so), loaded when first needed: looked for
// beside the executable (the build tree), then where the package installs
// them, and taken only when of this very build.
#pragma once

#include <string>

namespace privlib {

// The address of `symbol` in the library `file` of this build; null where
// there is none, with why in `why`.
void* load(const char* file, const char* symbol, std::string& why);

}  // namespace privlib

// What each private library exports: the identity of the build it is of.
#define GRUMPEL_EXPORT_BUILD_ID \
    extern "C" __attribute__((visibility("default"))) const char grumpel_build_id[] = GRUMPEL_BUILD_ID;
