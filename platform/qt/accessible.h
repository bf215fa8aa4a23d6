// What assistive technology (a screen reader, through Qt's AT-SPI bridge)
// reads of the controls' widgets, private to the binding.
#pragma once

namespace qt {

// Makes the controls' widgets known to Qt's accessibility with their roles
// and names (see AccessibleControl in widgets.h). Called once the application
// object exists: Qt asks the factory installed last first, and the widgets'
// own, installed with the application object, would see a plain widget in
// each.
void installAccessibility();

}  // namespace qt
