// PipeWire as a desktop session runs it: the daemon with the test sink among
// its own objects, WirePlumber to link streams to it, both on a session bus
// of their own, and the PulseAudio-protocol server, which alone is started
// again after a kill.
#include "recipes.h"

#include <cstdio>
#include <stdexcept>

namespace rig::recipes {
namespace {

namespace fs = std::filesystem;

Environment pipeWireEnv(const Context& c)
{
    Environment env = c.env;
    env.erase("DISPLAY");
    env.erase("PULSE_SERVER");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (c.dir / "session-bus").string();
    return env;
}

// What `command` prints, run by the shell.
std::string output(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    return text;
}

}  // namespace

std::string pipeWirePulseServer(const Context& c)
{
    return "unix:" + (c.dir / "runtime/pulse/native").string();
}

void pipeWire(const Context& c, const std::string& sink, std::vector<pid_t>& helpers)
{
    const fs::path home = c.dir / "home";
    const fs::path bus = c.dir / "session-bus";
    const Environment env = pipeWireEnv(c);
    writeFile(home / ".config/pipewire/pipewire.conf.d/grumpel-test-sink.conf",
              "context.objects = [\n"
              "    { factory = adapter\n"
              "      args = {\n"
              "          factory.name = support.null-audio-sink\n"
              "          node.name = " + sink + "\n"
              "          node.description = \"Grumpel test sink\"\n"
              "          media.class = Audio/Sink\n"
              "          audio.rate = 44100\n"
              "          audio.channels = 1\n"
              "          audio.position = [ MONO ]\n"
              "      }\n"
              "    }\n"
              "]\n");
    // No Bluetooth, cameras or sound cards here, and nothing that waits
    // on a system bus: only what links streams to the sink.
    writeFile(home / ".config/wireplumber/bluetooth.lua.d/90-enable-all.lua", "-- no Bluetooth here\n");
    writeFile(home / ".config/wireplumber/main.lua.d/90-enable-all.lua",
              "load_module(\"metadata\")\n"
              "default_access.enable()\n"
              "device_defaults.enable()\n"
              "stream_defaults.enable()\n"
              "load_script(\"intended-roles.lua\")\n");
    helpers.push_back(service(
        c, "dbus-session", {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus.string()},
        env));
    if (!waitUntil([&] { return fs::exists(bus); }, Millis(10000), Millis(5)))
        throw std::runtime_error("the session bus did not come up; log:\n" + logOf(c, "dbus-session"));
    helpers.push_back(service(c, "pipewire", {"pipewire"}, env));
    // WirePlumber and the PulseAudio-protocol server connect to PipeWire
    // once; started before its socket is there, they give up.
    const fs::path socket = c.dir / "runtime/pipewire-0";
    if (!waitUntil([&] { return fs::exists(socket); }, Millis(10000), Millis(5)))
        throw std::runtime_error("PipeWire did not come up; log:\n" + logOf(c, "pipewire"));
    helpers.push_back(service(c, "wireplumber", {"wireplumber"}, env));
}

void pipeWirePulse(const Context& c, const std::string& server, const std::string& sink, const std::string& name,
                   pid_t& pid)
{
    pid = stoppableService(c, name, {"pipewire-pulse"}, pipeWireEnv(c));
    // Up once its socket answers and it offers the sink's monitor, and
    // WirePlumber, which links each new stream, runs: it has made the sink
    // the default (without it, pactl names "@DEFAULT_SINK@", and a stream
    // waits for a link until it times out).
    const std::string sources = "pactl -s " + server + " list short sources 2>/dev/null";
    const std::string info = "pactl -s " + server + " info 2>/dev/null";
    if (!waitUntil([&] {
            return output(sources).find(sink + ".monitor") != std::string::npos &&
                   output(info).find("Default Sink: " + sink + "\n") != std::string::npos;
        }, Millis(10000), Millis(20)))
        throw std::runtime_error("PipeWire offers no " + sink + " sink with WirePlumber; pactl says:\n" +
                                 output(sources) + output(info) + "logs:\n" + logOf(c, "pipewire") + "\n" +
                                 logOf(c, "wireplumber") + "\n" + logOf(c, name));
}

}  // namespace rig::recipes
