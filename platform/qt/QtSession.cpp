// The session's one Miaulet: it owns an X selection named after the screen,
// which the server lets go when the process ends, however it ends. A second
// start knocks on the owner's window with its verb (a client message), and
// the owner hears the knock from its loop.
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

// The claim: the selection's owner window, which hears the knocks.
class KnockFilter final : public XEventFilter {
public:
    KnockFilter(xcb_window_t window, xcb_atom_t knock) : window_(window), knock_(knock) {}
    ~KnockFilter() override { xcb_destroy_window(Connection().connection, window_); }

    bool Event(const xcb_generic_event_t& ev) override
    {
        if ((ev.response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        const auto& msg = reinterpret_cast<const xcb_client_message_event_t&>(ev);
        if (msg.window != window_ || msg.type != knock_) return false;
        // The verb rides in the first field.
        const StartVerb verb = StartVerbOf(msg.data.data32[0]);
        // From the loop: what it opens runs a loop of its own.
        QTimer::singleShot(0, [verb] { Application.SecondStartRequested(verb); });
        return true;
    }

private:
    xcb_window_t window_;
    xcb_atom_t knock_;
};

xcb_atom_t knockAtom = 0;
std::unique_ptr<KnockFilter> knocks;

SessionClaim Knock(xcb_window_t running, StartVerb verb)
{
    xcb_connection_t* c = Connection().connection;
    xcb_client_message_event_t msg{};
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = running;
    msg.type = knockAtom;
    msg.data.data32[0] = static_cast<std::uint32_t>(verb);
    // Checked: a window gone meanwhile, its program ending, hears nothing.
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_send_event_checked(c, 0, running, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&msg))));
    return error ? SessionClaim::Untold : SessionClaim::Told;
}

}  // namespace

SessionClaim ClaimSession(StartVerb verb)
{
    const X11& x11 = Connection();
    xcb_connection_t* c = x11.connection;
    const xcb_atom_t selection = InternAtom(c, "_MIAULET_SESSION_S" + std::to_string(x11.screen));
    knockAtom = InternAtom(c, "_MIAULET_SHOW_SETTINGS");
    if (xcb_window_t running = SelectionOwner(c, selection)) return Knock(running, verb);
    const xcb_window_t session = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, session, x11.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    auto claim = std::make_unique<KnockFilter>(session, knockAtom);
    xcb_set_selection_owner(c, session, selection, XCB_CURRENT_TIME);
    // Two starts at once: the server says who won.
    if (xcb_window_t owner = SelectionOwner(c, selection); owner != session)
        return owner ? Knock(owner, verb) : SessionClaim::Untold;
    knocks = std::move(claim);
    return SessionClaim::Claimed;
}

void ReleaseSession() { knocks.reset(); }

}  // namespace qtshell
