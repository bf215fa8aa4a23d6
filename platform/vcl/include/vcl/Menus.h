// Popup menus and their items, shown by the binding's menus.
#pragma once

#include "vcl/Classes.h"

#include "qt/Menus.h"
#include "winapi/handles.h"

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

class TPopupMenu : public TComponent, private winapi::MenuItems {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    const char* ClassName() const override { return "TPopupMenu"; }

    TMenuItem* Items() const { return items_; }
    HMENU Handle() const { return handle_; }

    // Shows the menu at a screen position and returns once it has closed;
    // the chosen item's OnClick runs after the menu has gone.
    void Popup(int X, int Y);

    // The binding's picture of the menu as it stands now: captions,
    // separators, check marks and submenus, each item choosing its TMenuItem.
    std::vector<qt::MenuEntry> Entries() const override;

private:
    TMenuItem* items_;  // the root item, owned like any other component
    HMENU handle_{0};
};

}  // namespace vcl
