// The binding as the executable reaches it. The executable does not link Qt:
// the binding is a shared library of its own (libgrumpel-qt.so), loaded when
// the program first needs a window, so that the program's start-up, its
// main form's creation and the greeting among it, runs before Qt's libraries
// are mapped. Each of the binding's functions is listed here once; the
// library hands out a table of them (binding.cpp) and the executable's
// functions of the same names call through it (loader.cpp).
#pragma once

#include "qt/Buttons.h"
#include "qt/Controls.h"
#include "qt/ExtCtrls.h"
#include "qt/Forms.h"
#include "qt/Graphics.h"
#include "qt/Menus.h"
#include "qt/StdCtrls.h"
#include "qt/toolkit.h"
#include "qt/tray.h"


// X(result, name, (parameters), (arguments))
#define GRUMPEL_QT_FUNCTIONS(X)                                                                                   \
    /* Controls.h */                                                                                              \
    X(void, destroy, (Widget * widget), (widget))                                                                 \
    X(bool, widgetAlive, (const Widget* widget), (widget))                                                             \
    X(void, setBounds, (Widget * widget, int left, int top, int width, int height), (widget, left, top, width, height)) \
    X(void, fillParent, (Widget * widget), (widget))                                                              \
    X(void, setVisible, (Widget * widget, bool visible), (widget, visible))                                       \
    X(bool, isVisible, (const Widget* widget), (widget))                                                          \
    /* Graphics.h */                                                                                              \
    X(std::shared_ptr<const Image>, decodeBitmap, (std::span<const std::byte> bytes), (bytes))                    \
    X(std::shared_ptr<const Image>, decodeIcon, (std::span<const std::byte> bytes), (bytes))                      \
    X(int, width, (const Image& image), (image))                                                                  \
    X(int, height, (const Image& image), (image))                                                                 \
    /* ExtCtrls.h, StdCtrls.h, Buttons.h, Menus.h */                                                              \
    X(OwnedWidget, createImage, (Widget * parent, ControlEvents* events, std::shared_ptr<const Image> picture, bool center), \
      (parent, events, std::move(picture), center))                                                               \
    X(OwnedWidget, createPanel, (Widget * parent, ControlEvents* events, const std::string& caption, Bevel outer, Bevel inner), \
      (parent, events, caption, outer, inner))                                                                    \
    X(OwnedWidget, createLabel,                                                                                       \
      (Widget * parent, ControlEvents* events, const std::string& text, TextAlign align, bool wordWrap, const Font* ownFont), \
      (parent, events, text, align, wordWrap, ownFont))                                                           \
    X(void, preferredSize, (const Widget* label, int& width, int& height), (label, width, height))                \
    X(OwnedWidget, createButton, (Widget * parent, ControlEvents* events, const std::string& caption, bool okGlyph, bool isDefault), \
      (parent, events, caption, okGlyph, isDefault))                                                              \
    X(void, popupMenu, (const std::vector<MenuEntry>& entries, int screenX, int screenY), (entries, screenX, screenY)) \
    X(void, preparePopupMenu, (const std::vector<MenuEntry>& entries), (entries))                                 \
    /* Forms.h */                                                                                                 \
    X(OwnedWidget, createWindow, (Widget * owner, const WindowStyle& style, ControlEvents* control, FormEvents* form), \
      (owner, style, control, form))                                                                              \
    X(void, placeWindow, (Widget * window, int left, int top, const Frame& frame), (window, left, top, frame))   \
    X(void, centreOnScreen, (Widget * window, const Frame& frame), (window, frame))                               \
    X(void, showWindow, (Widget * window), (window))                                                              \
    X(void, hideWindow, (Widget * window), (window))                                                              \
    X(void, activateWindow, (Widget * window), (window))                                                          \
    X(void, setModal, (Widget * window), (window))                                                                \
    X(void, repaintNow, (Widget * window), (window))                                                              \
    X(void, postAfterFirstPaint, (std::function<void()> f), (std::move(f)))                                       \
    X(void, setFrame, (Widget * window, const Frame& frame), (window, frame))                                     \
    X(void, setSkipTaskbar, (Widget * window, bool skip), (window, skip))                                         \
    /* toolkit.h */                                                                                               \
    X(void, start, (const WindowSystem& system), (system))                                                                                        \
    X(bool, started, (), ())                                                                                      \
    X(void, shutdown, (), ())                                                                                     \
    X(void, setApplicationName, (const std::string& name), (name))                                                \
    X(void, setApplicationIcon, (const std::shared_ptr<const Image>& icon), (icon))                               \
    X(void, run, (), ())                                                                                          \
    X(void, quit, (int code), (code))                                                                             \
    X(void, post, (std::function<void()> f), (std::move(f)))                                                      \
    X(void, processEventsUntil, (const std::function<bool()>& done), (done))                                      \
    X(void, errorBox, (const std::string& title, const std::string& text, Widget* owner), (title, text, owner))  \
    X(void, activateModalWindow, (), ())                                                                          \
    X(void, cursorPos, (int& x, int& y), (x, y))                                                                  \
    /* tray.h */                                                                                                  \
    X(TrayIcon*, createTrayIcon, (std::function<void(TrayMouse)> onMouse), (std::move(onMouse)))                  \
    X(void, destroyTrayIcon, (TrayIcon * icon), (icon))                                                           \
    X(void, setTrayIconImage, (TrayIcon * icon, const std::shared_ptr<const Image>& image), (icon, image))        \
    X(void, setTrayToolTip, (TrayIcon * icon, const std::string& tip), (icon, tip))                               \
    X(bool, exportTrayMenu, (TrayIcon * icon, std::function<std::vector<MenuEntry>()> menu), (icon, std::move(menu))) \
    X(void, showTrayIcon, (TrayIcon * icon), (icon))                                                              \
    X(void, hideTrayIcon, (TrayIcon * icon), (icon))

namespace qt {

// The table's layout: one function pointer for each entry of the list, in the list's order and
// under the function's own name. binding.cpp fills it by position from the same list, so the
// pointers and the functions put in them cannot get out of step within one build. Between two
// builds they can: adding, removing or moving an entry shifts the pointers after it, and an
// executable built with the older list would then call the wrong function through them. The
// signatures also pass std::string, std::function and std::shared_ptr, so both sides must agree on
// the standard library's types as well.
struct Binding {
// Turns one entry into a member declaration: X(bool, isVisible, (const Widget* widget), (widget))
// becomes "bool (*isVisible)(const Widget* widget);". The parameters bring their own parentheses,
// which both complete the declaration and keep their commas from splitting the macro's arguments.
// The result has no such cover, so a result type with a comma between angle brackets would need an
// alias before it could be listed. The last argument, the bare names for passing a call on, is not
// used here. A pointer cannot carry default arguments, so an entry's parameters must be written
// without them.
#define GRUMPEL_QT_POINTER(result, name, parameters, arguments) result(*name) parameters;
    // The list puts nothing between its entries, so each macro given to it brings its own ending:
    // a semicolon here for declarations, a comma in binding.cpp for initialisers. It is expanded
    // inside namespace qt because the entries name Widget, Image, Frame and the rest unqualified.
    // An entry whose result or parameter types differ from the function's declaration fails to
    // compile where binding.cpp stores its address in the member. Two entries of one name would
    // declare the same member twice, so of a set of overloads only one can be listed.
    GRUMPEL_QT_FUNCTIONS(GRUMPEL_QT_POINTER)
#undef GRUMPEL_QT_POINTER
};

}  // namespace qt

// The one symbol the library exports to the executable.
extern "C" const qt::Binding* grumpel_qt_binding();
