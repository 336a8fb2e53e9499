#include "platform/qt/Overlay.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QSurfaceFormat>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

#include <xcb/shape.h>

#include "platform/qt/QtBackend.h"

namespace qtshell {

namespace {

constexpr auto RestackPause = std::chrono::milliseconds(100);

template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The painter's runs are laid out as X rectangles and go to the server as they are.
static_assert(sizeof(ShapeRun) == sizeof(xcb_rectangle_t) && offsetof(ShapeRun, x) == offsetof(xcb_rectangle_t, x) &&
              offsetof(ShapeRun, y) == offsetof(xcb_rectangle_t, y) &&
              offsetof(ShapeRun, width) == offsetof(xcb_rectangle_t, width) &&
              offsetof(ShapeRun, height) == offsetof(xcb_rectangle_t, height));

const xcb_rectangle_t* Rectangles(std::span<const ShapeRun> runs)
{
    return reinterpret_cast<const xcb_rectangle_t*>(runs.data());
}

}  // namespace

Overlay::Overlay(TForm& form) : form_(form)
{
    const X11& x = Connection();
    c_ = x.connection;
    root_ = x.root;

    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt keeps a screen's top-left in device pixels and scales only its size.
    const QPoint origin = screen->geometry().topLeft();
    screenOrigin_ = {origin.x(), origin.y()};
    const qreal dpr = screen->devicePixelRatio();

    // Under a compositing manager a window with an alpha channel is see-through
    // where it is transparent, and compositors give such a window no shadow; it
    // takes clicks only through its input shape. Without one, the bounding shape
    // makes the window see-through.
    const std::string cm = "_NET_WM_CM_S" + std::to_string(x.screen);
    Reply<xcb_get_selection_owner_reply_t> cmOwner(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, InternAtom(c_, cm.c_str())), nullptr));
    alpha_ = cmOwner && cmOwner->owner != XCB_NONE;

    window_ = std::make_unique<QWindow>();
    window_->setSurfaceType(QSurface::RasterSurface);
    if (alpha_) {
        QSurfaceFormat format = window_->format();
        format.setAlphaBufferSize(8);
        window_->setFormat(format);
    }
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window_->setProperty("_q_showWithoutActivating", true);
    window_->setTitle(QString::fromStdString(form.Caption));
    window_->setScreen(screen);
    window_->setGeometry(QRect(origin + QPoint(qRound(form.Left / dpr), qRound(form.Top / dpr)),
                               QSize(std::max(1, qRound(form.ClientWidth / dpr)),
                                     std::max(1, qRound(form.ClientHeight / dpr)))));
    window_->create();
    id_ = static_cast<xcb_window_t>(window_->winId());

    // How the window's visual wants its pixels.
    Reply<xcb_get_geometry_reply_t> geom(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id_), nullptr));
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id_), nullptr));
    if (!geom || !attrs) throw Exception("The overlay window could not be created");
    depth_ = geom->depth;
    eventMask_ = attrs->your_event_mask;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth_) bitsPerPixel = f.data->bits_per_pixel;
    const xcb_visualtype_t* visual = nullptr;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !visual; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !visual; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == attrs->visual) {
                    visual = v.data;
                    break;
                }
    auto channel = [](std::uint32_t mask) { return std::popcount(mask) == 8 ? std::countr_zero(mask) : -1; };
    if (!visual || bitsPerPixel != 32 || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        channel(visual->red_mask) < 0 || channel(visual->green_mask) < 0 || channel(visual->blue_mask) < 0)
        throw Exception("Miaulet needs a display with 24-bit colour");
    redShift_ = channel(visual->red_mask);
    greenShift_ = channel(visual->green_mask);
    blueShift_ = channel(visual->blue_mask);
    // The alpha channel is the byte no colour takes.
    const std::uint32_t colours = visual->red_mask | visual->green_mask | visual->blue_mask;
    alpha_ = alpha_ && depth_ == 32 && std::popcount(~colours) == 8;
    opaqueBits_ = alpha_ ? ~colours : 0;
    // Nothing of the window is shown or hit until a paint puts the cat there.
    // A window with no input shape of its own takes clicks where its bounding
    // shape shows it, so without a compositor the bounding shape does for both.
    reshape(XCB_SHAPE_SO_SET, {});
    swapBytes_ = (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) != (std::endian::native == std::endian::big);
    const std::uint64_t maxRequest = std::uint64_t{xcb_get_maximum_request_length(c_)} * 4;
    maxPutBytes_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxRequest - 32, 4u << 20));
    plainRgb_ = redShift_ == 16 && greenShift_ == 8 && blueShift_ == 0 && !opaqueBits_ && !swapBytes_;

    gc_ = xcb_generate_id(c_);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, id_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    // No taskbar button and no pager entry, above normal windows, on every
    // workspace; Qt adds its own states when it maps the window and keeps these.
    const xcb_atom_t states[] = {InternAtom(c_, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 InternAtom(c_, "_NET_WM_STATE_SKIP_PAGER"), InternAtom(c_, "_NET_WM_STATE_ABOVE"),
                                 InternAtom(c_, "_NET_WM_STATE_STICKY")};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, InternAtom(c_, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::size(states), states);
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, InternAtom(c_, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);

    place();

    // What waits to be painted is painted when the loop is about to wait: once
    // for any number of requests, and without a timer to register each time.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &restackTimer_,
                     [this] {
                         if (!wantsPaint_) return;
                         wantsPaint_ = false;
                         try {
                             form_.Painter.Paint(form_);
                             xcb_flush(c_);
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
    QCoreApplication::instance()->installNativeEventFilter(this);
}

Overlay::~Overlay()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (gc_) xcb_free_gc(c_, gc_);
    window_.reset();
    xcb_flush(c_);
}

void Overlay::Moved()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint origin = screen->geometry().topLeft();
        screenOrigin_ = {origin.x(), origin.y()};
        window_->setScreen(screen);
    }
    place();
    // The shape keeps what lay beyond a window that shrank: cut it to the window.
    const ShapeRun client{0, 0, static_cast<std::uint16_t>(std::max(1, form_.ClientWidth)),
                          static_cast<std::uint16_t>(std::max(1, form_.ClientHeight))};
    reshape(XCB_SHAPE_SO_INTERSECT, {&client, 1});
    xcb_flush(c_);
}

void Overlay::place()
{
    const std::uint32_t values[] = {static_cast<std::uint32_t>(screenOrigin_.x + form_.Left),
                                    static_cast<std::uint32_t>(screenOrigin_.y + form_.Top),
                                    static_cast<std::uint32_t>(std::max(1, form_.ClientWidth)),
                                    static_cast<std::uint32_t>(std::max(1, form_.ClientHeight))};
    xcb_configure_window(c_, id_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
}

void Overlay::Show()
{
    window_->setTitle(QString::fromStdString(form_.Caption));
    place();
    window_->show();
    place();

    // Hear of other windows being mapped or raised, to stay above them.
    Reply<xcb_get_window_attributes_reply_t> rootAttrs(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), nullptr));
    if (rootAttrs) {
        const std::uint32_t mask = rootAttrs->your_event_mask;
        if (!(mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)) {
            const std::uint32_t wanted = mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &wanted);
            // Qt did not ask for these; handing them on would make it rescan
            // its screens on every move of any window.
            consumeRootEvents_ = true;
        }
        watchesStacking_ = true;
    }
    scheduleRestack();
    xcb_flush(c_);
}

void Overlay::SchedulePaint() { wantsPaint_ = true; }

void Overlay::Present(const OverlayBand& band)
{
    const bool grows = !band.Opaque.empty() || band.ReplacesShape;
    const std::uint8_t grow = band.ReplacesShape ? XCB_SHAPE_SO_SET : XCB_SHAPE_SO_UNION;
    if (alpha_) {
        // Every row goes out, the key colour as transparent pixels; only the
        // input shape follows the runs.
        OverlayBand all = band;
        all.FirstRow = 0;
        all.Rows = band.Area.Height();
        all.FirstColumn = 0;
        all.Columns = band.Area.Width();
        putRows(all);
        if (grows) reshape(grow, band.Opaque);
    } else if (grows) {
        // Grow the shape, draw, then shrink it: what stays visible never blinks.
        // A shape replaced whole does both at once, then the drawing follows.
        // Growing the shape exposes what it adds, which this paint draws itself:
        // the server is asked for no such events meanwhile (Qt's handling of
        // them costs more than the paint).
        const std::uint32_t quiet = eventMask_ & ~std::uint32_t{XCB_EVENT_MASK_EXPOSURE};
        if (eventMask_) xcb_change_window_attributes(c_, id_, XCB_CW_EVENT_MASK, &quiet);
        const auto grown = reshape(grow, band.Opaque);
        if (eventMask_) xcb_change_window_attributes(c_, id_, XCB_CW_EVENT_MASK, &eventMask_);
        ownExposeSeq_[ownExposeNext_++ % ownExposeSeq_.size()] = static_cast<std::uint16_t>(grown.sequence);
        putRows(band);
    }
    if (!band.Keyed.empty()) reshape(XCB_SHAPE_SO_SUBTRACT, band.Keyed);
}

xcb_void_cookie_t Overlay::reshape(std::uint8_t op, std::span<const ShapeRun> runs)
{
    return xcb_shape_rectangles(c_, op, shapeKind(), XCB_CLIP_ORDERING_YX_BANDED, id_, 0, 0,
                                static_cast<std::uint32_t>(runs.size()), Rectangles(runs));
}

void Overlay::putRows(const OverlayBand& band)
{
    if (band.Rows <= 0 || band.Columns <= 0) return;
    // The rows are packed to the columns that go out as they are converted:
    // each lands at or before where it was read.
    const int stride = band.Area.Width();
    const int w = band.Columns;
    std::uint32_t* p = band.Pixels + static_cast<std::size_t>(band.FirstRow) * stride;
    const std::uint32_t key = static_cast<std::uint32_t>(form_.TransparentColorValue) & 0xFFFFFFu;
    for (int y = 0; y < band.Rows; ++y) {
        const std::uint32_t* from = p + static_cast<std::size_t>(y) * stride + band.FirstColumn;
        std::uint32_t* to = p + static_cast<std::size_t>(y) * w;
        if (plainRgb_) {
            ColorsToRgb(from, to, w);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = from[x] & 0xFFFFFFu;  // 0x00BBGGRR
            std::uint32_t v = (c & 0xFFu) << redShift_ | ((c >> 8) & 0xFFu) << greenShift_ |
                ((c >> 16) & 0xFFu) << blueShift_;
            if (opaqueBits_) v = c == key ? 0 : v | opaqueBits_;  // transparent black, or opaque
            if (swapBytes_) v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
            to[x] = v;
        }
    }
    const int rowBytes = w * 4;
    const int rowsPerRequest = std::max(1, static_cast<int>(maxPutBytes_ / static_cast<std::uint32_t>(rowBytes)));
    for (int done = 0; done < band.Rows; done += rowsPerRequest) {
        const int chunk = std::min(rowsPerRequest, band.Rows - done);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, gc_, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(chunk), static_cast<std::int16_t>(band.Area.Left + band.FirstColumn),
                      static_cast<std::int16_t>(band.Area.Top + band.FirstRow + done), 0, depth_,
                      static_cast<std::uint32_t>(chunk * rowBytes),
                      reinterpret_cast<const std::uint8_t*>(p + static_cast<std::size_t>(done) * w));
    }
}

bool Overlay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    switch (ev->response_type & 0x7F) {
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
        if (e->window == id_ &&
            std::find(ownExposeSeq_.begin(), ownExposeSeq_.end(), e->sequence) == ownExposeSeq_.end()) {
            form_.Painter.Expose(form_, {e->x, e->y, e->x + e->width, e->y + e->height});
            SchedulePaint();
        }
        return false;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        if (e->event != root_ || e->window == root_) return false;
        if (e->window != id_ && !e->override_redirect) scheduleRestack();
        return consumeRootEvents_;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        if (e->event != root_ || e->window == root_) return false;
        if (e->window != id_ && !e->override_redirect) scheduleRestack();
        return consumeRootEvents_;
    }
    case XCB_CREATE_NOTIFY:
        return consumeRootEvents_ && reinterpret_cast<xcb_create_notify_event_t*>(ev)->parent == root_;
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_GRAVITY_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: {
        // These all start with the window the event was reported on, then the one it is about.
        auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
        return consumeRootEvents_ && e->event == root_ && e->window != root_;
    }
    default: return false;
    }
}

void Overlay::scheduleRestack()
{
    if (!watchesStacking_ || restackTimer_.isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastRestack_;
    const auto wait = since >= RestackPause
        ? std::chrono::milliseconds(0)
        : std::chrono::duration_cast<std::chrono::milliseconds>(RestackPause - since);
    restackTimer_.start(wait);
}

void Overlay::restack()
{
    lastRestack_ = std::chrono::steady_clock::now();
    Reply<xcb_query_tree_reply_t> own(xcb_query_tree_reply(c_, xcb_query_tree(c_, id_), nullptr));
    // A window manager has taken the window in: keeping it above is its job.
    if (!own || own->parent != root_) return;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    const auto self = std::find(children, children + n, id_);
    if (self == children + n) return;
    // The program's own windows (its dialogs and boxes) are its connection's:
    // they share its resource-id base. They stay above the cat; others go below.
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const auto ours = [setup](xcb_window_t w) { return (w & ~setup->resource_id_mask) == setup->resource_id_base; };
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (auto w = children; w != children + n; ++w)
        cookies.push_back(xcb_get_window_attributes(c_, *w));
    std::vector<bool> shown(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c_, cookies[i], nullptr));
        // Menus and tooltips (override-redirect) stay above the cat of themselves.
        shown[i] = a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect;
    }
    const int at = static_cast<int>(self - children);
    xcb_window_t highest = 0;
    for (int i = at + 1; i < n; ++i)
        if (shown[i] && !ours(children[i])) highest = children[i];
    if (highest) {
        const std::uint32_t values[] = {highest, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c_, id_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    }
    // Then the program's own windows that the cat now covers, in their order.
    bool restacked = highest != 0;
    xcb_window_t below = id_;
    for (int i = 0; i < n; ++i) {
        if (i == at || !shown[i] || !ours(children[i]) || (!highest && i > at)) continue;
        const std::uint32_t values[] = {below, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c_, children[i], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        below = children[i];
        restacked = true;
    }
    if (restacked) xcb_flush(c_);
}

}  // namespace qtshell
