// Popup menus and their items, shown by the binding's menus.
#pragma once

#include "Classes.h"

#include "qt/Menus.h"

#include <functional>

namespace vcl {

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    const char* ClassName() const override { return "TMenuItem"; }

    AnsiString Caption;
    bool Checked = false;
    int ShortCut = 0;
    TNotifyEvent OnClick;

    bool IsLine() const { return Caption == "-"; }
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int Index) const { return items_.at(std::size_t(Index)); }
    TMenuItem* Parent() const { return parent_; }
    void Add(TMenuItem* Item);

    // What choosing the item does: its OnClick, through the handler guard.
    void Click();

protected:
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;

private:
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    const char* ClassName() const override { return "TPopupMenu"; }

    TMenuItem* Items() const { return items_; }

    // Shows the menu at a screen position and returns once it has closed;
    // the chosen item's OnClick runs after the menu has gone.
    void Popup(int X, int Y);

    // The binding's picture of the menu as it stands now: captions,
    // separators, check marks and submenus, each item choosing its TMenuItem.
    std::vector<qt::MenuEntry> Entries() const;

private:
    TMenuItem* items_;  // the root item, owned like any other component
};

// The popup menu that `deliver` opens: runs it with every Popup noting its
// menu instead of showing it, and returns the last one noted (null if none).
// The notification area learns so which menu a host draws by itself.
TPopupMenu* PopupMenuOpenedBy(const std::function<void()>& deliver);

}  // namespace vcl
