#include "platform/qt/Overlay.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include "platform/qt/QtBackend.h"
#include "platform/qt/X11Stack.h"

namespace qtshell {

namespace {

constexpr auto RestackPause = std::chrono::milliseconds(100);

// A 32-bit TrueColor visual of the screen, for a window with an alpha channel; 0 when none.
xcb_visualid_t ArgbVisual(const xcb_screen_t* screen)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
    return 0;
}

// The later of two 16-bit sequence numbers as the server sends them, or the same.
bool AtOrAfter(std::uint16_t seq, std::uint16_t than) { return static_cast<std::uint16_t>(seq - than) < 0x8000u; }

}  // namespace

Overlay::Overlay(TForm& form) : form_(form)
{
    const X11& x = Connection();
    root_ = x.root;
    // A connection of its own: its events wake no one while the cat moves
    // (its own window's, and every other window's it watches for restacking),
    // and Qt's connection hears nothing of the cat's window.
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_)) {
        xcb_disconnect(c_);
        c_ = nullptr;
        throw Exception("Cannot open the display for the cat's window");
    }
    const xcb_screen_t* screen = nullptr;
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem; xcb_screen_next(&s))
        if (s.data->root == root_) screen = s.data;
    // The cat's colour and the dialogs' need every colour a TColor can name.
    if (!screen || screen->root_depth < 24) {
        xcb_disconnect(c_);
        c_ = nullptr;
        throw Exception("Miaulet needs a display with 24-bit colour");
    }

    // Under a compositing manager the window's alpha channel makes all but the
    // cat see-through; without one its shape does. Both are set, so that a
    // compositor may come or go at any time.
    const xcb_visualid_t argb = ArgbVisual(screen);
    depth_ = argb ? 32 : screen->root_depth;
    visual_ = argb ? argb : screen->root_visual;
    colormap_ = screen->default_colormap;
    ownColormap_ = argb != 0;
    if (ownColormap_) {
        colormap_ = xcb_generate_id(c_);
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visual_);
    }
    for (const char* name : {"_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_UTILITY",
                             "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_PID", "WM_PROTOCOLS", "WM_DELETE_WINDOW"})
        atoms_.push_back(InternAtom(c_, name));
    deleteWindow_ = atoms_[8];
    makeWindow();
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, id_, 0, nullptr);

    // A compositing manager that starts takes in the windows that exist then,
    // but some (xfwm4) never show one that is already there with an alpha
    // channel: the window is made anew for it.
    compositorNotify_ = WatchSelection(c_, root_, InternAtom(c_, "_NET_WM_CM_S" + std::to_string(screenNumber)),
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);

    // Hear of other windows being mapped or raised, to stay above them.
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(c_);

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &restackTimer_, [this] {
        try {
            takeEvents(Take::Socket);
        } catch (...) {
            Application.HandleException();
        }
    });
    // What the server told is taken when the loop is about to wait, after the
    // paint (WatchLoop's, made earlier, runs first).
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &restackTimer_,
                     [this] {
                         try {
                             // What the socket holds its notifier tells of; while the
                             // window moves, what came with the batch's write is all
                             // there is to take, and the next batch's write reads on.
                             const bool moved = std::exchange(movedSinceWait_, false);
                             takeEvents(moved || (notifier_ && notifier_->isEnabled()) ? Take::Queued : Take::Socket);
                             if (notifier_ && notifier_->isEnabled() == moved) notifier_->setEnabled(!moved);
                         } catch (...) {
                             Application.HandleException();
                         }
                     });
    restackTimer_.setSingleShot(true);
    QObject::connect(&restackTimer_, &QTimer::timeout, [this] {
        try {
            restack();
        } catch (...) {
            Application.HandleException();
        }
    });
}

// The window, unmapped, with what a window manager, a compositor and a test
// read of it: its name and class as Qt gives them to the program's other
// windows, its type, that it stays on top, whose it is, and that it may be
// asked to close. Override-redirect: no window manager moves, frames,
// focuses or lists it, and it is on every workspace. It asks for its
// exposures only: the program knows where it put it, and it takes no input.
void Overlay::makeWindow()
{
    const QPoint origin = OnRoot({0, 0});
    id_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, 1, XCB_EVENT_MASK_EXPOSURE, colormap_};
    xcb_create_window(c_, depth_, id_, root_, static_cast<std::int16_t>(origin.x()),
                      static_cast<std::int16_t>(origin.y()), 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                          XCB_CW_COLORMAP,
                      values);
    const auto property = [this](xcb_atom_t name, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
                                 const void* data) {
        if (name != XCB_ATOM_NONE && type != XCB_ATOM_NONE)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, name, type, format, count, data);
    };
    const std::string caption = form_.Caption;
    property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(caption.size()), caption.data());
    property(atoms_[0], atoms_[1], 8, static_cast<std::uint32_t>(caption.size()), caption.data());
    const QByteArray app = QCoreApplication::applicationName().toLocal8Bit();
    const QByteArray wmClass = app + '\0' + app + '\0';
    property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wmClass.size()), wmClass.constData());
    property(atoms_[2], XCB_ATOM_ATOM, 32, 1, &atoms_[3]);
    property(atoms_[4], XCB_ATOM_ATOM, 32, 1, &atoms_[5]);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    property(atoms_[6], XCB_ATOM_CARDINAL, 32, 1, &pid);
    property(atoms_[7], XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
    shown_ = false;
    placed_ = {};
    shape_.clear();
}

// A new window in place of the one shown, with the frame last painted.
void Overlay::remakeWindow()
{
    const bool shown = shown_;
    xcb_destroy_window(c_, id_);
    makeWindow();
    if (shown) Present(form_.Painter.Frame());
    xcb_flush(c_);
}

Overlay::~Overlay()
{
    notifier_.reset();
    if (!c_) return;
    xcb_destroy_window(c_, id_);
    if (ownColormap_) xcb_free_colormap(c_, colormap_);
    xcb_flush(c_);
    xcb_disconnect(c_);
}

void Overlay::Moved() { placed_ = {}; }

void Overlay::takeEvents(Take take)
{
    if (xcb_connection_has_error(c_)) {
        // The display is gone; Qt's own connection tells the program. The
        // socket would wake the loop for ever.
        if (notifier_) notifier_->setEnabled(false);
        return;
    }
    while (Reply<xcb_generic_event_t> e{take == Take::Queued ? xcb_poll_for_queued_event(c_)
                                                             : xcb_poll_for_event(c_)})
        handle(e.get());
    if (exposed_) {
        exposed_ = false;
        if (shown_) {
            put(form_.Painter.Frame());
            xcb_flush(c_);
        }
    }
}

void Overlay::handle(const xcb_generic_event_t* ev)
{
    switch (ev->response_type & 0x7F) {
    case XCB_EXPOSE: {
        // Painted over since, when the server told before the last whole frame.
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
        if (e->window == id_ && AtOrAfter(e->sequence, lastPut_)) exposed_ = true;
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
        // Any other window: a frame that no window manager stacks may hold one a user sees.
        if (e->event == root_ && e->window != root_ && e->window != id_) scheduleRestack();
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
        if (e->event == root_ && e->window != root_ && e->window != id_) scheduleRestack();
        break;
    }
    case 0: break;  // errors of restacking a window that went
    case XCB_CLIENT_MESSAGE: {
        // A request to close it is its form's close box.
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
        if (e->window == id_ && e->format == 32 && deleteWindow_ != XCB_ATOM_NONE &&
            e->data.data32[0] == deleteWindow_)
            form_.CloseBoxClicked();
        break;
    }
    default:
        if ((ev->response_type & 0x7F) == compositorNotify_ && compositorNotify_ &&
            reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev)->owner != XCB_WINDOW_NONE)
            remakeWindow();
        break;  // the rest of the root's news
    }
}

void Overlay::put(const OverlayFrame& frame)
{
    const TRect& a = frame.Area;
    if (a.IsEmpty()) return;
    const auto w = static_cast<std::uint16_t>(a.Width());
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(w) * 4;
    // A frame larger than one request can carry goes in bands of rows.
    const std::uint32_t most = xcb_get_maximum_request_length(c_) * 4 - 64;
    const int rows = std::max<int>(1, static_cast<int>(most / rowBytes));
    bool first = true;
    for (int y = 0; y < a.Height(); y += rows) {
        const int h = std::min(rows, a.Height() - y);
        const auto cookie = xcb_put_image(
            c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, gc_, w, static_cast<std::uint16_t>(h), 0, static_cast<std::int16_t>(y),
            0, depth_, rowBytes * static_cast<std::uint32_t>(h),
            reinterpret_cast<const std::uint8_t*>(frame.Argb.data() + static_cast<std::size_t>(y) * w));
        if (first) lastPut_ = static_cast<std::uint16_t>(cookie.sequence);
        first = false;
    }
}

void Overlay::Present(const OverlayFrame& frame)
{
    const TRect& a = frame.Area;
    if (a.IsEmpty()) {
        // Nothing is visible: an unmapped window shows and takes nothing.
        if (shown_) xcb_unmap_window(c_, id_);
        shown_ = false;
        placed_ = {};
        xcb_flush(c_);
        return;
    }
    // Place, shape and pixels go in one batch, sent at once. What the batch
    // exposes of the window its pixels paint: the server need not tell.
    const std::uint32_t quiet = 0, exposures = XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(c_, id_, XCB_CW_EVENT_MASK, &quiet);
    const QRect place(OnRoot({form_.Left + a.Left, form_.Top + a.Top}), QSize(a.Width(), a.Height()));
    if (place != placed_) {
        const bool sized = place.size() != placed_.size();
        const std::uint32_t values[] = {static_cast<std::uint32_t>(place.x()), static_cast<std::uint32_t>(place.y()),
                                        static_cast<std::uint32_t>(place.width()),
                                        static_cast<std::uint32_t>(place.height())};
        xcb_configure_window(c_, id_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                 (sized ? XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT : 0),
                             values);
        placed_ = place;
        movedSinceWait_ = true;
    }

    // A running cat shows the same two pictures turn by turn: the shape is
    // sent only when it changed.
    const bool sameShape = frame.Shape.size() == shape_.size() &&
        std::equal(frame.Shape.begin(), frame.Shape.end(), shape_.begin(), [](const ShapeRun& p, const ShapeRun& q) {
                               return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
                           });
    if (!sameShape) {
        shape_.assign(frame.Shape.begin(), frame.Shape.end());
        rects_.resize(shape_.size());
        for (std::size_t i = 0; i < shape_.size(); ++i)
            rects_[i] = {shape_[i].x, shape_[i].y, shape_[i].width, shape_[i].height};
        // The painter's runs come in bands of equal rows, top to bottom, left to right.
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, id_, 0, 0,
                             static_cast<std::uint32_t>(rects_.size()), rects_.data());
    }

    if (!shown_) {
        // Mapped before its pixels are put: a window not yet shown keeps none.
        shown_ = true;
        xcb_map_window(c_, id_);
        scheduleRestack();
    }
    // Putting pixels exposes nothing: the mask is back before them, and the
    // whole batch goes in one write.
    xcb_change_window_attributes(c_, id_, XCB_CW_EVENT_MASK, &exposures);
    put(frame);
    xcb_flush(c_);
}

void Overlay::scheduleRestack()
{
    if (!shown_ || restackTimer_.isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastRestack_;
    const auto wait = since >= RestackPause
        ? std::chrono::milliseconds(0)
        : std::chrono::duration_cast<std::chrono::milliseconds>(RestackPause - since);
    restackTimer_.start(wait);
}

// No window manager keeps an override-redirect window above the others: the
// cat restacks itself (X11Stack.cpp).
void Overlay::restack()
{
    lastRestack_ = std::chrono::steady_clock::now();
    if (shown_) RestackOverlay(c_, root_, id_);
}

}  // namespace qtshell
