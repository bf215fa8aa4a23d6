/*
 * Forwards to the binding's private accessors, so that tests need not include its private headers.
 */
#include "qt/testing.h"

#include "qt/graphics_p.h"
#include "qt/controls_p.h"

namespace qt::testing {

QWidget* qwidget(const qt::Widget* widget) { return qt::qwidget(widget); }

const QImage& qimage(const qt::Image& image) { return image.image(); }

}  // namespace qt::testing
