// Any text read as the main window's definition: it is read or refused with
// an error naming the line, and nothing else happens.
#include "MainUnit.h"

#include "vcl/Reader.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TForm1 form(nullptr);
    try {
        vcl::DfmReader("MainUnit.dfm", form, TForm1::Class()).Read(text);
    } catch (const vcl::EReadError& e) {
        if (std::string(e.what()).rfind("MainUnit.dfm:", 0) != 0)
            std::abort();  // every fault names the file and line
    }
    return 0;
}
