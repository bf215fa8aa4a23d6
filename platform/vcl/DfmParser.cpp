/*
 * Turns the text of a form definition into a tree of DfmObject by recursive descent. Lexer cuts
 * the text into tokens and counts lines; Parser holds one token of lookahead in tok_, and its
 * parsing methods start with their first token there and leave the one after their last. Values
 * keep the kind they were written in and are checked later, when an accessor asks for a kind. Bad
 * syntax throws EReadError with file and line, while a wrong kind throws DfmBadValue, which
 * carries no position.
 */
#include "vcl/DfmParser.h"

#include <cctype>
#include <limits>

namespace vcl {
namespace {

const char* kindName(DfmValue::Kind k)
{
    switch (k) {
    case DfmValue::Integer: return "a number";
    case DfmValue::String: return "a string";
    case DfmValue::Ident: return "a name";
    case DfmValue::Set: return "a set";
    }
    // Reached for a kind outside the enum; the switch has no default, so a compiler can warn when
    // a new kind is not handled.
    return "a value";
}

void expect(const DfmValue& v, DfmValue::Kind k)
{
    if (v.kind != k)
        throw DfmBadValue{std::string("expected ") + kindName(k) + ", found " + kindName(v.kind)};
}

// Reads the text once from front to back. It keeps a reference to the file name and a view of the
// text, so both must outlive it.
class Lexer {
public:
    Lexer(const std::string& file, std::string_view text) : file_(file), text_(text) {}

    enum Type { End, Word, Number, Str, Sym };
    struct Token {
        Type type = End;
        std::string text;
        long long number = 0;
        int line = 0;
    };

    Token next()
    {
        skip();
        Token t;
        // Taken after skip(), so it is the line the token starts on, not the one where the
        // previous token ended.
        t.line = line_;
        if (pos_ >= text_.size())
            return t;
        const char c = text_[pos_];
        // Dots belong to a word, so a property such as Picture.Bitmap arrives as one token. The
        // casts to unsigned char are needed because the ctype functions are undefined for negative
        // values.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.type = Word;
            while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                          text_[pos_] == '_' || text_[pos_] == '.'))
                t.text += text_[pos_++];
            return t;
        }
        // A minus sign counts as part of a number just when a digit follows directly; otherwise it
        // becomes a symbol.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && pos_ + 1 < text_.size() &&
                                                            std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            t.type = Number;
            bool negative = c == '-';
            if (negative)
                ++pos_;
            long long v = 0;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                // Checked before each digit is added, which keeps v far from overflowing.
                // 9999999999 still passes, since v is 999999999 before its last digit, and is
                // refused later by AsInt; 12345678901 fails here, at its eleventh digit.
                if (v > 1'000'000'000LL)
                    fail("number out of range");
                v = v * 10 + (text_[pos_++] - '0');
            }
            t.number = negative ? -v : v;
            return t;
        }
        // Quoted parts and character codes that touch form one string: 'A'#66'C' gives ABC. A
        // space between them ends the token.
        if (c == '\'' || c == '#') {
            t.type = Str;
            // 'text' with '' for a quote, and #NN character codes, joined.
            while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
                if (text_[pos_] == '#') {
                    ++pos_;
                    int code = 0, digits = 0;
                    // At most four digits are taken, so code cannot overflow before the range
                    // check; #65 and #0065 both give the letter A.
                    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) && digits < 4) {
                        code = code * 10 + (text_[pos_++] - '0');
                        ++digits;
                    }
                    // A code has to fit in one byte: #255 is accepted, #256 and a # without digits
                    // are not.
                    if (digits == 0 || code > 255)
                        fail("bad character code in a string");
                    t.text += char(code);
                    continue;
                }
                ++pos_;
                for (;;) {
                    // A string may not run over a line end, so a forgotten quote is reported on
                    // its own line instead of swallowing the lines below.
                    if (pos_ >= text_.size() || text_[pos_] == '\n')
                        fail("string not closed on its line");
                    if (text_[pos_] == '\'') {
                        // Two quotes inside the string stand for one: 'It''s' gives It's. A single
                        // one closes it.
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                            t.text += '\'';
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    t.text += text_[pos_++];
                }
            }
            return t;
        }
        // Any other character becomes a one-character symbol; whether it fits is for the parser to
        // decide.
        t.type = Sym;
        t.text = std::string(1, c);
        ++pos_;
        return t;
    }

    [[noreturn]] void fail(const std::string& what) const { throw ReadErrorAt(file_, line_, what); }

private:
    void skip()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                // Stops in front of the newline, so that the branch above counts it.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    const std::string& file_;
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

class Parser {
public:
    // Loads the first token, which document() relies on; lex_ is ready by then, since members are
    // built before the constructor's body.
    Parser(const std::string& file, std::string_view text) : file_(file), lex_(file, text) { advance(); }

    DfmObject document()
    {
        DfmObject root = object(0);
        // A definition holds exactly one root object, so anything after its end but blanks and
        // comments is an error.
        if (tok_.type != Lexer::End)
            fail(tok_.line, "text after the last end");
        return root;
    }

private:
    // Bounds the recursion of object(), and so the stack. The root has depth 0, so 17 levels are
    // accepted and the eighteenth fails.
    static constexpr int kMaxDepth = 16;

    void advance() { tok_ = lex_.next(); }

    [[noreturn]] void fail(int line, const std::string& what) const { throw ReadErrorAt(file_, line, what); }

    bool isWord(const char* w) const { return tok_.type == Lexer::Word && tok_.text == w; }

    std::string word(const char* what)
    {
        if (tok_.type != Lexer::Word)
            fail(tok_.line, std::string("expected ") + what);
        // Copied before advance(), which overwrites tok_.
        std::string w = tok_.text;
        advance();
        return w;
    }

    void symbol(char c)
    {
        if (tok_.type != Lexer::Sym || tok_.text[0] != c)
            fail(tok_.line, std::string("expected '") + c + "'");
        advance();
    }

    DfmObject object(int depth)
    {
        if (depth > kMaxDepth)
            fail(tok_.line, "objects nested too deeply");
        if (!isWord("object"))
            fail(tok_.line, "expected object");
        DfmObject o;
        o.line = tok_.line;
        advance();
        o.name = word("a component name");
        symbol(':');
        o.className = word("a class name");
        for (;;) {
            // Without this check a missing end would be reported as a missing property name, not
            // with the name of the open object.
            if (tok_.type == Lexer::End)
                fail(tok_.line, "end of file inside object " + o.name);
            // The words end and object are tested before property names, so neither can name a
            // property.
            if (isWord("end")) {
                advance();
                return o;
            }
            if (isWord("object")) {
                o.children.push_back(object(depth + 1));
                continue;
            }
            // Kept because tok_ moves on; it replaces the value's own line below, so later errors
            // point to the property's name even if its value starts further down.
            const int line = tok_.line;
            std::string name = word("a property name or end");
            symbol('=');
            DfmValue v = value();
            v.line = line;
            o.properties.emplace_back(std::move(name), std::move(v));
        }
    }

    DfmValue value()
    {
        DfmValue v;
        v.line = tok_.line;
        switch (tok_.type) {
        case Lexer::Number:
            v.kind = DfmValue::Integer;
            v.integer = tok_.number;
            advance();
            return v;
        case Lexer::Str:
            v.kind = DfmValue::String;
            v.text = tok_.text;
            advance();
            return v;
        case Lexer::Word:
            v.kind = DfmValue::Ident;
            v.text = tok_.text;
            advance();
            return v;
        case Lexer::Sym:
            if (tok_.text[0] == '[') {
                v.kind = DfmValue::Set;
                advance();
                // An empty set [] never enters the loop. After a comma the loop looks for the
                // bracket again, so [biSystemMenu,] is accepted as well.
                while (!(tok_.type == Lexer::Sym && tok_.text[0] == ']')) {
                    v.items.push_back(word("a set member or ]"));
                    if (tok_.type == Lexer::Sym && tok_.text[0] == ',')
                        advance();
                    else if (!(tok_.type == Lexer::Sym && tok_.text[0] == ']'))
                        fail(tok_.line, "expected ',' or ']'");
                }
                advance();
                return v;
            }
            break;
        case Lexer::End:
            break;
        }
        // Ends the method for a symbol that opens no set and for the end of the text; fail() does
        // not return, so no value is needed here.
        fail(tok_.line, "expected a value");
    }

    const std::string& file_;
    Lexer lex_;
    Lexer::Token tok_;
};

}  // namespace

int DfmValue::AsInt() const
{
    expect(*this, Integer);
    // Compared as long long before the cast, because the lexer lets through numbers wider than an
    // int, such as 3000000000.
    if (integer < std::numeric_limits<int>::min() || integer > std::numeric_limits<int>::max())
        throw DfmBadValue{std::to_string(integer) + " is out of range"};
    return int(integer);
}
const std::string& DfmValue::AsString() const { expect(*this, String); return text; }
const std::string& DfmValue::AsIdent() const { expect(*this, Ident); return text; }
const std::vector<std::string>& DfmValue::AsSet() const { expect(*this, Set); return items; }

// True and False are plain identifiers to the parser and are matched with their case, so true is
// an error.
bool DfmValue::AsBoolean() const
{
    expect(*this, Ident);
    if (text == "True")
        return true;
    if (text == "False")
        return false;
    throw DfmBadValue{"expected True or False, found " + text};
}

EReadError ReadErrorAt(const std::string& fileName, int line, const std::string& what)
{
    return EReadError(fileName + ":" + std::to_string(line) + ": " + what);
}

DfmObject ParseDefinition(const std::string& fileName, std::string_view text)
{
    return Parser(fileName, text).document();
}

}  // namespace vcl
