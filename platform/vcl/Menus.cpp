/*
 * Keeps a tree of menu items and turns it into the entries the binding shows. A popup menu holds a
 * root item whose children form its top level, and Popup refers to the menu through its handle.
 * Entries() walks the tree afresh at each call, so it reflects captions and check marks as they
 * are then.
 */
#include "vcl/Menus.h"

#include "vcl/Reader.h"

namespace vcl {
namespace {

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
        // Separators and items with a submenu get no action. The lambda holds a bare pointer, so
        // the item must outlive the entry.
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
    // Only links the two items; the owner given at construction is unchanged.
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

// items_ is declared before handle_, so the root item exists by the time the menu is registered
// for its handle.
TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), items_(new TMenuItem(this)), handle_(winapi::CreatePopupMenuHandle(*this))
{
}

TPopupMenu::~TPopupMenu() { DestroyMenu(handle_); }

void TPopupMenu::Popup(int X, int Y) { TrackPopupMenu(handle_, 0, X, Y, 0, HWND{0}, nullptr); }

std::vector<qt::MenuEntry> TPopupMenu::Entries() const { return entries(items_); }

}  // namespace vcl
