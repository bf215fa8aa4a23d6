// The resources embedded in the executable, as the resource compiler laid
// them out: :/grumpel/TYPE/NAME, stored uncompressed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace qt {

struct EmbeddedResource {
    std::string type;
    std::string name;
    std::span<const std::byte> bytes;  // the executable's own, valid for the whole run
};

// Every resource whose bytes can be handed out as they are (the uncompressed
// ones), in no particular order.
std::vector<EmbeddedResource> embeddedResources();

}  // namespace qt
