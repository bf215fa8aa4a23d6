// What assistive technology (a screen reader, through Qt's AT-SPI bridge)
// reads of the controls' widgets, private to the binding.
#pragma once

class QWidget;

namespace qt {

// Makes the controls' widgets known to Qt's accessibility with their roles
// and names (see AccessibleControl in controls_p.h). Called once the application
// object exists: Qt asks the factory installed last first, and the widgets'
// own, installed with the application object, would see a plain widget in
// each.
void installAccessibility();

// Called once a control's widget is whole. Qt may read a widget while it is
// being built, when it is a plain widget still and no control's, and keeps
// that reading: with Qt 6.11 the About box, made while a screen reader
// listened, was read as a plain pane holding a plain picture. Such a reading
// is dropped here, for the control's own to be made in its place.
void claimAccessible(QWidget* widget);

}  // namespace qt
