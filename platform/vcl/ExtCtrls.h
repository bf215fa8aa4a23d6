/*
 * A control that owns a picture, hooking into TControl for reading its properties from the form's
 * definition and for making its widget.
 */
#pragma once

#include "Controls.h"
#include "Graphics.h"

namespace vcl {

class TImage : public TControl {
public:
    explicit TImage(TComponent* AOwner);
    const char* ClassName() const override { return "TImage"; }

    // Still owned by the control: callers must not delete it or keep it past the control's life.
    TPicture* Picture() const { return picture_.get(); }
    bool Center = false;

protected:
    QWidget* CreateWidget(QWidget* parent) override;
    bool ReadProperty(std::string_view Property, const DfmValue& Value, DfmReader& Reader) override;

private:
    std::unique_ptr<TPicture> picture_;
};

}  // namespace vcl
