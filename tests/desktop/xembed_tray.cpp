// A stand-in notification area for the tray tests: it docks icons by the
// system tray protocol (XEmbed) in a bar of its own, at the top left of the
// screen, and keeps each in its save-set, as GTK's trays do, so that when it
// dies the X server puts them back on the root window, mapped. With
// --let-go it puts each icon back on the root window itself once it has
// embedded it, as a tray does with an icon it will not show. It takes the
// screen's tray selection, and ends where another holds it; says so on its standard
// output ("manager WINDOW"), and then "docked WINDOW" for each icon it
// embeds, until it is killed.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const std::string& name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr), &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void clientMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t about, xcb_atom_t type,
                   std::uint32_t mask, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2 = 0, std::uint32_t d3 = 0)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = about;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&ev));
}

}  // namespace

int main(int argc, char** argv)
{
    const bool letGo = argc > 1 && std::strcmp(argv[1], "--let-go") == 0;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xembed_tray: cannot connect to the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = screenNumber; n > 0; --n)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    const xcb_atom_t selection = intern(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t opcode = intern(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = intern(c, "MANAGER");
    const xcb_atom_t xembed = intern(c, "_XEMBED");

    // The bar the icons are docked in, and the window that owns the selection.
    const xcb_window_t bar = xcb_generate_id(c);
    const std::uint32_t barValues[] = {0x406080, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, bar, screen->root, 0, 0, 120, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, barValues);
    xcb_map_window(c, bar);
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> held(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    if (!held || held->owner != owner) {
        std::fprintf(stderr, "xembed_tray: the tray selection is someone else's\n");
        return 1;
    }
    clientMessage(c, screen->root, screen->root, manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY, XCB_CURRENT_TIME, selection,
                  owner);
    xcb_flush(c);
    std::printf("manager 0x%x\n", owner);
    std::fflush(stdout);

    int docked = 0;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if (m->type == opcode && m->format == 32 && m->data.data32[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
                const xcb_window_t icon = m->data.data32[2];
                xcb_change_save_set(c, XCB_SET_MODE_INSERT, icon);
                xcb_reparent_window(c, icon, bar, std::int16_t(4 + 28 * docked++), 3);
                const std::uint32_t size[] = {24, 24};
                xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                // XEMBED_EMBEDDED_NOTIFY, embedder, protocol version 0
                clientMessage(c, icon, icon, xembed, XCB_EVENT_MASK_NO_EVENT, XCB_CURRENT_TIME, 0, 0, bar);
                xcb_map_window(c, icon);
                if (letGo)
                    xcb_reparent_window(c, icon, screen->root, 0, 0);
                xcb_flush(c);
                std::printf("docked 0x%x\n", icon);
                std::fflush(stdout);
            }
        }
        std::free(e);
    }
    return 0;
}
