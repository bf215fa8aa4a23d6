// Startup-notification messages on the rig's desktop, read as a desktop's
// launch feedback reads them: client messages to the root window
// (_NET_STARTUP_INFO_BEGIN, then _NET_STARTUP_INFO, 20 bytes each), put
// together into whole messages such as `remove: ID="..."`.
#pragma once

#include "rig/base.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rig {

struct StartupMessage {
    std::string type;                          // "new", "change", "remove"
    std::map<std::string, std::string> values;  // ID and the rest, unquoted
    std::string text;                          // as sent
};

class StartupMessages {
public:
    // Listens on a connection of its own from now on.
    explicit StartupMessages(const std::string& display);
    ~StartupMessages();
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // The next whole message sent since the last one taken, waiting for it
    // until `timeout`.
    std::optional<StartupMessage> next(Millis timeout);

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

}  // namespace rig
