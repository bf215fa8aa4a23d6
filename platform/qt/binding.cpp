// The binding's side of binding.h: the table of its functions.
#include "qt/binding.h"

#include "build_id.h"
#include "private_library.h"

GRUMPEL_EXPORT_BUILD_ID

extern "C" __attribute__((visibility("default"))) const qt::Binding* grumpel_qt_binding()
{
    static const qt::Binding table{
#define GRUMPEL_QT_ENTRY(result, name, parameters, arguments) &qt::name,
        GRUMPEL_QT_FUNCTIONS(GRUMPEL_QT_ENTRY)
#undef GRUMPEL_QT_ENTRY
    };
    return &table;
}
