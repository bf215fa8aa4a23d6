// The sound service's side of the socket (service.cpp).
#pragma once

#include <cstddef>
#include <span>

namespace audio {

// Serves the program's requests on the socket `fd`, playing the clips whose
// bytes they point to in `images` (the program's executable file) on the
// output device, until the program hangs up.
void serve(int fd, std::span<const std::byte> images);

}  // namespace audio
