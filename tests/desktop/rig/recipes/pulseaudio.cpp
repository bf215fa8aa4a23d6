// PulseAudio with the test sink, a null sink, on a socket in the rig's
// directory that anyone may use. With GRUMPEL_RIG_VERBOSE=1 its log
// (NAME-server.log) tells of each stream's buffering and underruns.
#include "recipes.h"

#include <cstdlib>

namespace rig::recipes {

void pulseAudio(const Context& c, const std::filesystem::path& socket, const std::string& sink,
                const std::string& name, pid_t& pid)
{
    Environment env = c.env;
    env.erase("DISPLAY");
    env.erase("PULSE_SERVER");
    const bool verbose = std::getenv("GRUMPEL_RIG_VERBOSE") != nullptr;
    pid = stoppableService(
        c, name,
        {"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit",
         verbose ? "--log-level=debug" : "--log-level=notice",
         "--log-target=file:" + (c.logs / (name + "-server.log")).string(), "-L",
         "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1", "-L",
         "module-null-sink sink_name=" + sink + " rate=44100 channels=1"},
        env);
}

}  // namespace rig::recipes
