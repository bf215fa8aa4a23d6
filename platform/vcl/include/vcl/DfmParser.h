// The text of a form definition, as stored with the program: `object Name:
// TClass ... end` blocks with `Property = value` lines, read into a tree of
// objects and values. What the values mean is the reader's (Reader.h).
#pragma once

#include "vcl/Classes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcl {

// A value asked for as a kind it is not, or out of the range it is asked
// for: the reader names the property and the line.
struct DfmBadValue {
    std::string what;
};

class DfmValue {
public:
    enum Kind { Integer, String, Ident, Set };

    Kind kind = Integer;
    long long integer = 0;
    std::string text;                // a string's text, or an identifier
    std::vector<std::string> items;  // a set's identifiers
    int line = 0;

    // Each throws DfmBadValue for a value of another kind. A number for an
    // int property; out of the int range, an error.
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

}  // namespace vcl
