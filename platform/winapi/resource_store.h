// The program's embedded resources, by type and name, as the layer sees them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace winapi {

// The bytes of one resource; empty when there is none. The bytes live in the
// executable's image and stay valid for the whole run.
std::span<const std::byte> resourceBytes(std::string_view type, std::string_view name);

// How many bytes of the resource that holds `p` follow `p`, or 0 when `p`
// points into no resource. This is how a consumer of a resource pointer learns
// its extent without trusting any header inside it.
std::size_t resourceExtent(const void* p);

}  // namespace winapi
