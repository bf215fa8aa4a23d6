#include "qt/Menus.h"

#include "menus_p.h"
#include "qt/toolkit.h"
#include "controls_p.h"

#include <QAction>
#include <QMenu>

#include <memory>

namespace qt {

void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries,
              const std::function<void(QAction*, const MenuEntry&)>& item)
{
    for (const MenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        // A single & marks an accelerator key in both toolkits; && shows one.
        const QString caption = QString::fromStdString(entry.caption);
        if (!entry.items.empty()) {
            fillMenu(menu->addMenu(caption), entry.items, item);
            continue;
        }
        QAction* action = menu->addAction(caption);
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        item(action, entry);
    }
}

bool menuShows(const QMenu& menu, const std::vector<MenuEntry>& entries, bool marks)
{
    const QList<QAction*> actions = menu.actions();
    if (std::size_t(actions.size()) != entries.size())
        return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QAction& a = *actions[qsizetype(i)];
        const MenuEntry& e = entries[i];
        const QMenu* sub = QMenu::menuInAction(&a);
        if (a.isSeparator() != e.separator)
            return false;
        if (e.separator)
            continue;
        if (a.text() != QString::fromStdString(e.caption) || !sub != e.items.empty())
            return false;
        if (sub ? !menuShows(*sub, e.items, marks) : marks && (a.isCheckable() != e.checked || a.isChecked() != e.checked))
            return false;
    }
    return true;
}

void emptyMenu(QMenu& menu)
{
    // The actions are taken out before a menu goes: Qt frees the items of
    // an exported menu as their actions are removed, and not when the menu
    // is destroyed with them in it (checked against Qt 6.4.2).
    for (QAction* a : menu.actions()) {
        if (QMenu* sub = QMenu::menuInAction(a)) {
            emptyMenu(*sub);
            delete sub;
        }
    }
    menu.clear();
}

namespace {

void collectChoices(const std::vector<MenuEntry>& entries, std::vector<std::function<void()>>& out)
{
    for (const MenuEntry& e : entries) {
        if (e.separator)
            continue;
        if (e.items.empty())
            out.push_back(e.chosen);
        else
            collectChoices(e.items, out);
    }
}

// The popup menu, made once and filled again only when what it shows has
// changed (the check mark of Show, say): a menu made anew at every opening
// pays again for its windows, its style and its layout, and leaves a little
// of Qt's memory behind each time. Never destroyed: nothing of Qt's goes at
// exit.
struct Popup {
    QMenu menu;
    std::size_t chosen = 0;
    bool anyChosen = false;
};

Popup& reusedPopup()
{
    static auto* popup = new Popup;
    return *popup;
}

}  // namespace

std::vector<std::function<void()>> menuChoices(const std::vector<MenuEntry>& entries)
{
    std::vector<std::function<void()>> out;
    collectChoices(entries, out);
    return out;
}

namespace {

// Fills the popup with `entries`, unless it shows them already.
void fill(Popup* popup, const std::vector<MenuEntry>& entries)
{
    if (menuShows(popup->menu, entries))
        return;
    emptyMenu(popup->menu);
    std::size_t index = 0;
    fillMenu(&popup->menu, entries, [popup, &index](QAction* action, const MenuEntry&) {
        QObject::connect(action, &QAction::triggered, &popup->menu, [popup, i = index] {
            popup->chosen = i;
            popup->anyChosen = true;
        });
        ++index;
    });
}

// Makes a menu's native window, and its submenus', and lays them out.
void prepare(QMenu& menu)
{
    menu.ensurePolished();
    menu.adjustSize();
    menu.winId();
    for (QAction* a : menu.actions())
        if (QMenu* sub = QMenu::menuInAction(a))
            prepare(*sub);
}

}  // namespace

void preparePopupMenu(const std::vector<MenuEntry>& entries)
{
    Popup& popup = reusedPopup();
    if (popup.menu.isVisible())
        return;
    fill(&popup, entries);
    prepare(popup.menu);
}

void popupMenu(const std::vector<MenuEntry>& entries, int screenX, int screenY)
{
    // A menu asked for while the popup is open (a message that waited in the
    // queue) gets one of its own.
    std::unique_ptr<Popup> own;
    Popup* popup = &reusedPopup();
    if (popup->menu.isVisible()) {
        own = std::make_unique<Popup>();
        popup = own.get();
    }
    fill(popup, entries);
    if (popup->menu.isEmpty())
        return;
    popup->anyChosen = false;
    popup->menu.exec(QPoint(screenX, screenY));
    markStaleUnder(popup->menu.geometry());  // what the menu covered is drawn again
    if (!popup->anyChosen)
        return;
    const auto choices = menuChoices(entries);
    if (popup->chosen < choices.size() && choices[popup->chosen])
        choices[popup->chosen]();
}

}  // namespace qt
