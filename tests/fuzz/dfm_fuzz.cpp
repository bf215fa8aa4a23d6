// Any text read as one of the program's form definitions (the About box's
// when its first line names TForm2, the main window's otherwise): it is read
// or refused with an error naming the file and line, and nothing else happens.
#include "MainUnit.h"
#include "Unit2.h"

#include "vcl/Reader.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <class Form>
void readAs(std::string_view text)
{
    Form form(nullptr);
    const vcl::FormClass& cls = Form::Class();
    try {
        vcl::DfmReader(cls.Definition(), form, cls).Read(text);
    } catch (const vcl::EReadError& e) {
        // Every fault names the file and the line: "Unit2.dfm:12: ...".
        const std::string what = e.what(), file = cls.Definition() + ":";
        if (what.rfind(file, 0) != 0 || what.size() <= file.size() || !std::isdigit(static_cast<unsigned char>(what[file.size()])))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.substr(0, text.find('\n')).find("TForm2") != std::string_view::npos)
        readAs<TForm2>(text);
    else
        readAs<TForm1>(text);
    return 0;
}
