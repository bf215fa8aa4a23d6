// The resources linked into the executable, as grumpel_embed() (in the
// build's cmake/ folder) lays them out: a table of type, name and bytes.
#pragma once

#include <cstddef>

namespace winapi {

struct EmbeddedResource {
    const char* type;
    const char* name;
    const std::byte* begin;
    const std::byte* end;
};

}  // namespace winapi

extern "C" const winapi::EmbeddedResource grumpel_resources[];
extern "C" const std::size_t grumpel_resource_count;
