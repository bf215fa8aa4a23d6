// The program's embedded resources, by type and name, as the layer sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace winapi {

// The bytes of one resource; empty when there is none. The bytes live in the
// executable's image and stay valid for the whole run.
std::span<const std::byte> resourceBytes(std::string_view type, std::string_view name);

// Where `p` points into a resource: the bytes from `p` to the resource's
// end, and where they are in the executable's file. Nothing when it points
// into none. This is how a consumer of a resource pointer learns its extent
// without trusting any header inside it, and how the sound service, which
// reads the clips from the executable's file, finds one.
struct ResourcePlace {
    std::span<const std::byte> rest;
    std::uint64_t fileOffset;
};
std::optional<ResourcePlace> resourceAt(const void* p);

}  // namespace winapi
