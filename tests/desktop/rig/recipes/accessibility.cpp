// The AT-SPI accessibility bus and its registry, as a desktop with a screen
// reader runs them.
#include "recipes.h"

#include <stdexcept>

namespace rig::recipes {

std::string accessibility(const Context& c, pid_t& launcher, pid_t& registry)
{
    // The launcher runs the accessibility bus (a dbus-daemon of its own, which
    // it stops when it ends) and names it to the session bus as org.a11y.Bus,
    // and on the X root window; the registry is started here rather than
    // through the accessibility bus's activation, so that it is one of the
    // rig's services and stops with it.
    launcher = service(c, "at-spi-bus-launcher", {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, c.env);
    waitBusName(c, c.busAddress, "org.a11y.Bus", launcher, "at-spi-bus-launcher");
    const auto address = dbusCall(c, c.busAddress, {"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    if (!address || address->empty())
        throw std::runtime_error("at-spi-bus-launcher gave no bus address; log:\n" + logOf(c, "at-spi-bus-launcher"));
    Environment env = c.env;
    env["AT_SPI_BUS_ADDRESS"] = *address;
    registry = service(c, "at-spi2-registryd", {"/usr/libexec/at-spi2-registryd"}, env);
    waitBusName(c, *address, "org.a11y.atspi.Registry", registry, "at-spi2-registryd");
    return *address;
}

}  // namespace rig::recipes
