/*
 * A text label for forms; its public settings are plain fields, so assigning one runs no code that
 * would update an existing widget.
 */
#pragma once

#include "vcl/Controls.h"
#include "vcl/Graphics.h"

namespace vcl {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);
    const char* ClassName() const override { return "TLabel"; }

    AnsiString Caption;
    TAlignment Alignment = taLeftJustify;
    bool AutoSize = true;
    bool WordWrap = false;
    bool ParentFont = true;
    TFont* Font() const { return font_.get(); }

protected:
    qt::OwnedWidget CreateWidget(qt::Widget* parent) override;
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;

private:
    // Owned by the label: callers of Font() must not delete it.
    std::unique_ptr<TFont> font_;
};

}  // namespace vcl
