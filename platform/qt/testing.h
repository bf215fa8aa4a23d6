// For the unit tests: the Qt widget behind a control's handle, so that a test
// can look at what the binding made and send it events.
#pragma once

class QImage;
class QWidget;

namespace qt {
class Image;
class Widget;
}

namespace qt::testing {

QWidget* qwidget(const qt::Widget* widget);

// The pixels of a decoded picture.
const QImage& qimage(const qt::Image& image);

// How many icons the program has docked in the notification area (or is
// showing as StatusNotifierItems).
int trayIconCount();

}  // namespace qt::testing
