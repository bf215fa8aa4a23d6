/*
 * Hands tests the Qt objects through the binding's private headers.
 */
#include "testing.h"

#include "graphics_p.h"
#include "controls_p.h"

namespace qt::testing {

// `qt::` selects the binding's accessor, not this namesake.
QWidget* qwidget(const qt::Widget* widget) { return qt::qwidget(widget); }

const QImage& qimage(const qt::Image& image) { return image.image(); }

}  // namespace qt::testing
