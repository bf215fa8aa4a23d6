#include "Menus.h"

#include "menus_p.h"
#include "toolkit.h"
#include "widgets.h"

#include <QAction>
#include <QMenu>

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

void popupMenu(const std::vector<MenuEntry>& entries, int screenX, int screenY)
{
    start();
    QMenu menu;
    const MenuEntry* chosen = nullptr;
    fillMenu(&menu, entries, [&chosen](QAction* action, const MenuEntry& entry) {
        QObject::connect(action, &QAction::triggered, [&chosen, &entry] { chosen = &entry; });
    });
    if (menu.isEmpty())
        return;
    menu.exec(QPoint(screenX, screenY));
    markStaleUnder(menu.geometry());  // what the menu covered is drawn again
    if (chosen && chosen->chosen)
        chosen->chosen();
}

}  // namespace qt
