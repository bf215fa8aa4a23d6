#include "Menus.h"

#include "Reader.h"

#include <utility>

namespace vcl {
namespace {

// Where Popup notes its menu while PopupMenuOpenedBy asks; null otherwise.
TPopupMenu** g_noted = nullptr;

const bool registered = [] {
    RegisterClass("TPopupMenu", [](TComponent* o) { return new TPopupMenu(o); });
    RegisterClass("TMenuItem", [](TComponent* o) { return new TMenuItem(o); });
    return true;
}();

// The binding's picture of the items under `parent`, each choosing its item.
std::vector<qt::MenuEntry> entries(const TMenuItem* parent)
{
    std::vector<qt::MenuEntry> out;
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* item = parent->Items(i);
        qt::MenuEntry e;
        e.separator = item->IsLine();
        e.caption = item->Caption;
        e.checked = item->Checked;
        e.items = entries(item);
        if (!e.separator && e.items.empty())
            e.chosen = [item] { item->Click(); };
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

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
        ShortCut = Value.AsInt();
    else if (Property == "OnClick")
        OnClick = Reader.NotifyHandler(Value);
    else
        return TComponent::ReadProperty(Property, Value, Reader);
    return true;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(this)) {}

void TPopupMenu::Popup(int X, int Y)
{
    if (g_noted) {
        *g_noted = this;
        return;
    }
    qt::popupMenu(Entries(), X, Y);
}

std::vector<qt::MenuEntry> TPopupMenu::Entries() const { return entries(items_); }

TPopupMenu* PopupMenuOpenedBy(const std::function<void()>& deliver)
{
    TPopupMenu* opened = nullptr;
    struct Restore {
        TPopupMenu** previous;
        ~Restore() { g_noted = previous; }
    } restore{std::exchange(g_noted, &opened)};
    deliver();
    return opened;
}

}  // namespace vcl
