#include "testing.h"

#include "widgets.h"

namespace qt::testing {

QWidget* qwidget(const qt::Widget* widget) { return qt::qwidget(widget); }

}  // namespace qt::testing
