// The form-definition reader: `object Name: TClass ... end` blocks with
// `Property = value` lines, as stored with the program.
#pragma once

#include "Classes.h"
#include "Forms.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vcl {

class DfmValue {
public:
    enum Kind { Integer, String, Ident, Set };

    Kind kind = Integer;
    long long integer = 0;
    std::string text;                // a string's text, or an identifier
    std::vector<std::string> items;  // a set's identifiers
    int line = 0;

    // A number for an integer property; out of the int range, an error.
    int AsInt() const;
    const std::string& AsString() const;
    const std::string& AsIdent() const;
    bool AsBoolean() const;
    const std::vector<std::string>& AsSet() const;
};

// One `object` block as read from the text.
struct DfmObject {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<std::pair<std::string, DfmValue>> properties;
    std::vector<DfmObject> children;
};

// Parses the text of a definition; throws EReadError naming file and line.
DfmObject ParseDefinition(const std::string& fileName, std::string_view text);

// The error of a definition that cannot be read: "file:line: what".
EReadError ReadErrorAt(const std::string& fileName, int line, const std::string& what);

using ComponentFactory = std::function<TComponent*(TComponent* Owner)>;
// The component classes a definition may name.
void RegisterClass(const std::string& className, ComponentFactory factory);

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
