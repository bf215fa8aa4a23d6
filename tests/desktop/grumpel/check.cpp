/*
 * Holds one process-wide reporter that check() calls on a failure; it warns on stderr until
 * setReporter replaces it.
 */
#include "grumpel/check.h"

#include <cstdio>
#include <utility>

namespace grumpel {
namespace {

Reporter& reporter()
{
    // Built on first use, so setReporter already works during another file's static
    // initialisation.
    static Reporter r = [](const std::string& what, const std::source_location& where) {
        std::fprintf(stderr, "warning: %s (%s:%u)\n", what.c_str(), where.file_name(), unsigned(where.line()));
    };
    return r;
}

}  // namespace

void setReporter(Reporter r)
{
    reporter() = std::move(r);
}

bool check(bool ok, const std::string& what, std::source_location where)
{
    if (!ok)
        reporter()(what, where);
    return ok;
}

}  // namespace grumpel
