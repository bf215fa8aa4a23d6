// The program's embedded resources, by type and name, as the layer sees them.
#pragma once

#include "audio/protocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace winapi {

// The bytes of one resource; empty when there is none. The bytes live in the
// executable's image and stay valid for the whole run.
std::span<const std::byte> resourceBytes(std::string_view type, std::string_view name);

// Where `p` points into a resource: which one, by its number in the store,
// how far in, and the bytes from `p` to the resource's end. Nothing when it
// points into none. This is how a consumer of a resource pointer learns its
// extent without trusting any header inside it.
struct ResourcePlace {
    std::uint32_t index;
    std::uint32_t offset;
    std::span<const std::byte> rest;
};
std::optional<ResourcePlace> resourceAt(const void* p);

// Every resource's bytes, by its number in the store: the table of images
// that the program and its sound service both have.
std::vector<audio::protocol::Image> resourceImages();

}  // namespace winapi
