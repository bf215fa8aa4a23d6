/*
 * Joins the 20-byte pieces of client messages sent to the root window into whole texts, and splits
 * each text into a type and key-value pairs. next() does the work on the caller's thread: it
 * drains the X connection through Reader::take(), which gathers pieces per sender window and
 * queues finished texts, then parses the oldest. Between calls nothing is read, and events wait on
 * the connection.
 */
#include "testkit/startup_messages.h"

#include "rig/x11.h"

#include <poll.h>

#include <deque>

namespace rig {
namespace {

// A message's text read into its type and values:
// `type: KEY=VALUE KEY="VALUE WITH \"QUOTES\""`.
StartupMessage parseStartupMessage(const std::string& text)
{
    StartupMessage m;
    m.text = text;
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return m;
    m.type = text.substr(0, colon);
    std::size_t i = colon + 1;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const auto equals = text.find('=', i);
        if (equals == std::string::npos)
            break;
        const std::string key = text.substr(i, equals - i);
        std::string value;
        i = equals + 1;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            // A backslash takes the next character as it is, in quotes or out: ID="a\"b c" gives
            // a"b c.
            if (c == '\\' && i + 1 < text.size()) {
                value.push_back(text[++i]);
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ' ' && !quoted) {
                break;
            } else {
                value.push_back(c);
            }
        }
        m.values[key] = value;
    }
    return m;
}

}  // namespace

struct StartupMessages::Reader {
    explicit Reader(const std::string& display) : x(display)
    {
        begin = x.atom("_NET_STARTUP_INFO_BEGIN");
        info = x.atom("_NET_STARTUP_INFO");
        // Senders send them to the root with PropertyChangeMask.
        XSelectInput(x.dpy, x.root, PropertyChangeMask);
        // Has the server act on the selection before the constructor returns, so that a message
        // sent right after it is not missed.
        XSync(x.dpy, False);
    }

    x11::Connection x;
    Atom begin = 0, info = 0;
    std::map<Window, std::string> partial;  // by the window each sender names
    std::deque<std::string> whole;

    void take(const XClientMessageEvent& e)
    {
        if (e.format != 8 || (e.message_type != begin && e.message_type != info))
            return;
        if (e.message_type == begin)
            partial[e.window].clear();
        else if (!partial.count(e.window))
            return;  // the rest of a message begun before we listened
        std::string& text = partial[e.window];
        // A zero byte ends the text: 25 characters come as 20, then 5 and the zero. A text of
        // exactly 20 needs one more message to end it.
        for (int i = 0; i < 20; ++i) {
            if (e.data.b[i] == '\0') {
                whole.push_back(text);
                partial.erase(e.window);
                return;
            }
            text.push_back(e.data.b[i]);
        }
    }
};

StartupMessages::StartupMessages(const std::string& display) : reader_(std::make_unique<Reader>(display)) {}

StartupMessages::~StartupMessages() = default;

std::optional<StartupMessage> StartupMessages::next(Millis timeout)
{
    const TimePoint deadline = Clock::now() + timeout;
    Display* dpy = reader_->x.dpy;
    for (;;) {
        // Emptied before the poll: events Xlib has already read into its queue would not wake the
        // socket.
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ClientMessage)
                reader_->take(e.xclient);
        }
        // Comes before the deadline check, so even a zero timeout returns a message that has
        // already arrived.
        if (!reader_->whole.empty()) {
            const std::string text = reader_->whole.front();
            reader_->whole.pop_front();
            return parseStartupMessage(text);
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        ::poll(&p, 1, int(left));
    }
}

}  // namespace rig
