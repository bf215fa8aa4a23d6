// Shell_NotifyIconA: the notification area through Qt's system tray icon
// (a StatusNotifierItem where the desktop has a watcher for them, an XEmbed
// icon in the panel's tray otherwise). Mouse events over the icon come back to
// the record's window as its callback message, the mouse message in LParam.
#include "Graphics.h"
#include "toolkit.h"

#include "../winapi/winapi.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TrayEntry {
    HWND window;
    UINT id;
    UINT callback = 0;
    HICON iconHandle{0};
    QString tip;
    std::unique_ptr<QSystemTrayIcon> icon;  // made from the message loop
};

std::vector<std::unique_ptr<TrayEntry>>& entries()
{
    static std::vector<std::unique_ptr<TrayEntry>> list;
    return list;
}

void notify(const TrayEntry& e, UINT mouseMessage)
{
    if (e.callback)
        PostMessageA(e.window, e.callback, WPARAM(e.id), LPARAM(mouseMessage));
}

// On the XEmbed path Qt's own icon widget sees the presses, releases and
// double-clicks; it reports the right button at the press. The release is
// what opens a menu here, so the events are taken from the widget itself.
class XEmbedMouse : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
            return false;
        if (!watched->isWidgetType() || std::strcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0)
            return false;
        const TrayEntry* e = entryOf(static_cast<QWidget*>(watched));
        if (!e)
            return false;
        const auto button = static_cast<QMouseEvent*>(event)->button();
        const int column = t == QEvent::MouseButtonPress ? 0 : t == QEvent::MouseButtonRelease ? 1 : 2;
        static const UINT left[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
        static const UINT right[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
        static const UINT middle[] = {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
        if (button == Qt::LeftButton)
            notify(*e, left[column]);
        else if (button == Qt::RightButton)
            notify(*e, right[column]);
        else if (button == Qt::MiddleButton)
            notify(*e, middle[column]);
        return true;  // Qt's own handling (activated at the press) is not wanted
    }

private:
    static const TrayEntry* entryOf(QWidget*)
    {
        // Qt's widget does not say which icon it draws; the program has one.
        auto& list = entries();
        return list.empty() ? nullptr : list.back().get();
    }
};

void watchXEmbed()
{
    static XEmbedMouse* filter = nullptr;
    if (!filter) {
        filter = new XEmbedMouse;
        qApp->installEventFilter(filter);
    }
}

TrayEntry* find(HWND window, UINT id)
{
    for (auto& e : entries())
        if (e->window == window && e->id == id)
            return e.get();
    return nullptr;
}

void show(TrayEntry& e)
{
    if (!e.icon)
        return;
    const vcl::TIcon* icon = vcl::iconFromHandle(e.iconHandle);
    e.icon->setIcon(icon ? icon->qicon() : QIcon());
    e.icon->setToolTip(e.tip);
}

void apply(TrayEntry& e, const NOTIFYICONDATAA& d)
{
    if (d.uFlags & NIF_MESSAGE)
        e.callback = d.uCallbackMessage;
    if (d.uFlags & NIF_ICON)
        e.iconHandle = d.hIcon;
    if (d.uFlags & NIF_TIP)
        e.tip = QString::fromLocal8Bit(d.szTip, int(strnlen(d.szTip, sizeof d.szTip)));
    show(e);
}

// Makes the icon in the notification area. Qt's tray icon takes some
// milliseconds to find the panel's tray and dock there; done from the message
// loop, it does not hold up the window being shown meanwhile.
void dock(HWND window, UINT id)
{
    TrayEntry* entry = find(window, id);
    if (!entry || entry->icon)
        return;  // deleted meanwhile, or already there
    entry->icon = std::make_unique<QSystemTrayIcon>();
    show(*entry);
    // Where the icon is a StatusNotifierItem the host reports clicks, and
    // asks for the menu, without saying when the button came up.
    QObject::connect(entry->icon.get(), &QSystemTrayIcon::activated, [entry](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
        case QSystemTrayIcon::Context: notify(*entry, WM_RBUTTONUP); break;
        case QSystemTrayIcon::Trigger: notify(*entry, WM_LBUTTONUP); break;
        case QSystemTrayIcon::DoubleClick: notify(*entry, WM_LBUTTONDBLCLK); break;
        case QSystemTrayIcon::MiddleClick: notify(*entry, WM_MBUTTONUP); break;
        default: break;
        }
    });
    entry->icon->show();
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA* lpData)
{
    if (!lpData || lpData->cbSize < sizeof(NOTIFYICONDATAA) || !QApplication::instance())
        return FALSE;
    TrayEntry* existing = find(lpData->hWnd, lpData->uID);
    switch (dwMessage) {
    case NIM_ADD: {
        if (existing)
            return FALSE;
        watchXEmbed();
        auto e = std::make_unique<TrayEntry>();
        e->window = lpData->hWnd;
        e->id = lpData->uID;
        apply(*e, *lpData);
        entries().push_back(std::move(e));
        const HWND window = lpData->hWnd;
        const UINT id = lpData->uID;
        vcl::toolkit::post([window, id] { dock(window, id); });
        return TRUE;
    }
    case NIM_MODIFY:
        if (!existing)
            return FALSE;
        apply(*existing, *lpData);
        return TRUE;
    case NIM_DELETE: {
        if (!existing)
            return FALSE;
        auto& list = entries();
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == existing) {
                if ((*it)->icon)
                    (*it)->icon->hide();
                list.erase(it);
                break;
            }
        return TRUE;
    }
    default:
        return FALSE;
    }
}
