// The form-definition reader: binds a parsed definition (DfmParser.h) to a
// form: creates the components it names, of the classes a definition may
// name, fills the form's published fields, hands each property to its
// component and binds the handlers.
#pragma once

#include "vcl/Classes.h"
#include "vcl/DfmParser.h"
#include "vcl/FormClass.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vcl {

class DfmReader {
public:
    DfmReader(std::string fileName, TForm& root, const FormClass& formClass);

    // Reads the definition into the form: creates its components, fills the
    // form's fields and binds the handlers.
    void Read(std::string_view text);

    // For ReadProperty implementations.
    TNotifyEvent NotifyHandler(const DfmValue& value);
    TCloseEvent CloseHandler(const DfmValue& value);
    void Reference(const DfmValue& value, std::function<void(TComponent*)> fix);
    [[noreturn]] void Fail(int line, const std::string& what) const;

    // The enumeration value an identifier names; `what` names the kind in
    // the error ("alignment" gives "unknown alignment alMiddle").
    template <class E>
    E Enum(const std::string& name, int line, std::initializer_list<std::pair<const char*, E>> names,
           const char* what) const
    {
        for (const auto& [n, e] : names)
            if (name == n)
                return e;
        Fail(line, std::string("unknown ") + what + " " + name);
    }
    template <class E>
    E Enum(const DfmValue& value, std::initializer_list<std::pair<const char*, E>> names, const char* what) const
    {
        return Enum(value.AsIdent(), value.line, names, what);
    }

private:
    void ReadObject(const DfmObject& object, TComponent& component);
    TComponent* CreateChild(const DfmObject& child, TComponent& parent);

    std::string fileName_;
    TForm& root_;
    const FormClass& class_;
    std::vector<std::pair<DfmValue, std::function<void(TComponent*)>>> fixups_;
};

}  // namespace vcl
