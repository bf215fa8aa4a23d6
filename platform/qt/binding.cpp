// The library's side of the crossing (qt/binding.h): every function of the
// binding's interface, exported under its own name with C linkage,
// grumpel_qt_NAME, for the executable to find; and the build's identity.
#define GRUMPEL_BINDING(result, name, parameters, arguments) \
    result name parameters;                                  \
    extern "C" __attribute__((visibility("default"))) result(*const grumpel_qt_##name) parameters = &name;

#include "qt/interface.h"

#include "build_id.h"

GRUMPEL_EXPORT_BUILD_ID
