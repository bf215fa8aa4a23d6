#include "Menus.h"

#include "Reader.h"
#include "toolkit.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace vcl {

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

void TMenuItem::Add(TMenuItem* Item)
{
    Item->parent_ = this;
    items_.push_back(Item);
}

void TMenuItem::Click() { CallNotify(OnClick, this); }

bool TMenuItem::ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader)
{
    if (Property == "Caption")
        Caption = Value.AsString();
    else if (Property == "Checked")
        Checked = Value.AsBoolean();
    else if (Property == "ShortCut")
        ShortCut = int(Value.AsInteger());
    else if (Property == "OnClick")
        OnClick = Reader.NotifyHandler(Value);
    else
        return TComponent::ReadProperty(Property, Value, Reader);
    return true;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(this)) {}

TPopupMenu::~TPopupMenu() = default;

namespace {

void fill(QMenu* menu, const TMenuItem* parent, TMenuItem** chosen)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        if (item->IsLine()) {
            menu->addSeparator();
            continue;
        }
        // A single & marks an accelerator key in both toolkits; && shows one.
        const QString caption = QString::fromStdString(item->Caption);
        if (item->Count() > 0) {
            fill(menu->addMenu(caption), item, chosen);
            continue;
        }
        QAction* action = menu->addAction(caption);
        action->setCheckable(item->Checked);
        action->setChecked(item->Checked);
        QObject::connect(action, &QAction::triggered, [item, chosen] { *chosen = item; });
    }
}

}  // namespace

void TPopupMenu::Popup(int X, int Y)
{
    toolkit::start();
    QMenu menu;
    TMenuItem* chosen = nullptr;
    fill(&menu, items_, &chosen);
    if (menu.isEmpty())
        return;
    menu.exec(QPoint(X, Y));
    if (chosen)
        chosen->Click();
}

}  // namespace vcl
