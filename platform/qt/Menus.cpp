#include "Menus.h"

#include "toolkit.h"
#include "widgets.h"

#include <QAction>
#include <QMenu>

namespace qt {
namespace {

void fill(QMenu* menu, const std::vector<MenuEntry>& entries, const MenuEntry** chosen)
{
    for (const MenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        // A single & marks an accelerator key in both toolkits; && shows one.
        const QString caption = QString::fromStdString(entry.caption);
        if (!entry.items.empty()) {
            fill(menu->addMenu(caption), entry.items, chosen);
            continue;
        }
        QAction* action = menu->addAction(caption);
        action->setCheckable(entry.checked);
        action->setChecked(entry.checked);
        QObject::connect(action, &QAction::triggered, [&entry, chosen] { *chosen = &entry; });
    }
}

}  // namespace

void popupMenu(const std::vector<MenuEntry>& entries, int screenX, int screenY)
{
    start();
    QMenu menu;
    const MenuEntry* chosen = nullptr;
    fill(&menu, entries, &chosen);
    if (menu.isEmpty())
        return;
    menu.exec(QPoint(screenX, screenY));
    markStaleUnder(menu.geometry());  // what the menu covered is drawn again
    if (chosen && chosen->chosen)
        chosen->chosen();
}

}  // namespace qt
