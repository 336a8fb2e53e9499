#include "platform/qt/Overlay.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>

#include <algorithm>
#include <vector>

#include "platform/qt/QtBackend.h"
#include "platform/qt/X11Stack.h"

namespace qtshell {

namespace {

constexpr auto RestackPause = std::chrono::milliseconds(100);

QPoint PrimaryOrigin()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().topLeft() : QPoint();
}

}  // namespace

// The native window: Qt tells it when the window system shows it, and then
// the backing store puts the frame there.
class Overlay::Window final : public QWindow {
public:
    explicit Window(Overlay& owner) : owner_(owner) {}

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed()) owner_.flush();
    }

private:
    Overlay& owner_;
};

Overlay::Overlay(TForm& form) : form_(form)
{
    const X11& x = Connection();
    c_ = x.connection;
    root_ = x.root;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < x.screen && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    // The cat's colour and the dialogs' need every colour a TColor can name.
    if (screens.data->root_depth < 24) throw Exception("Miaulet needs a display with 24-bit colour");
    screenOrigin_ = PrimaryOrigin();

    window_ = std::make_unique<Window>(*this);
    window_->setSurfaceType(QSurface::RasterSurface);
    // Under a compositing manager the window's alpha channel makes all but the
    // cat see-through; without one its shape does. Both are set, so that a
    // compositor may come or go at any time.
    QSurfaceFormat format = window_->format();
    format.setAlphaBufferSize(8);
    window_->setFormat(format);
    // Override-redirect: no window manager moves, frames, focuses or lists it,
    // and it is on every workspace.
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                      Qt::X11BypassWindowManagerHint);
    window_->setTitle(QString::fromStdString(form.Caption));
    if (QScreen* s = QGuiApplication::primaryScreen()) window_->setScreen(s);
    window_->setGeometry(QRect(screenOrigin_, QSize(1, 1)));
    window_->create();
    id_ = static_cast<xcb_window_t>(window_->winId());
    store_ = std::make_unique<QBackingStore>(window_.get());

    restackTimer_.setSingleShot(true);
    QObject::connect(&restackTimer_, &QTimer::timeout, [this] {
        try {
            restack();
        } catch (...) {
            Application.HandleException();
        }
    });

    // Hear of other windows being mapped or raised, to stay above them.
    Reply<xcb_get_window_attributes_reply_t> rootAttrs(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, root_), nullptr));
    if (rootAttrs && !(rootAttrs->your_event_mask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY)) {
        const std::uint32_t wanted = rootAttrs->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &wanted);
        // Qt did not ask for these; handing them on would make it rescan its
        // screens on every move of any window.
        consumeRootEvents_ = true;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

Overlay::~Overlay()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    store_.reset();
    window_.reset();
    xcb_flush(c_);
}

void Overlay::Moved()
{
    screenOrigin_ = PrimaryOrigin();
    if (QScreen* s = QGuiApplication::primaryScreen()) window_->setScreen(s);
    placed_ = {};
}

void Overlay::Present(const OverlayFrame& frame)
{
    const TRect& a = frame.Area;
    if (a.IsEmpty()) {
        // Nothing is visible: an unmapped window shows and takes nothing.
        if (shown_) window_->hide();
        shown_ = false;
        placed_ = {};
        return;
    }
    const QRect place(screenOrigin_ + QPoint(form_.Left + a.Left, form_.Top + a.Top), QSize(a.Width(), a.Height()));
    if (place != placed_) {
        window_->setGeometry(place);
        placed_ = place;
    }
    if (store_->size() != place.size()) store_->resize(place.size());

    const QRect all(QPoint(), place.size());
    store_->beginPaint(all);
    {
        QPainter p(store_->paintDevice());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0,
                    QImage(reinterpret_cast<const uchar*>(frame.Argb.data()), a.Width(), a.Height(), a.Width() * 4,
                           QImage::Format_ARGB32_Premultiplied));
    }
    store_->endPaint();

    // A running cat shows the same two pictures turn by turn: the shape is
    // sent only when it changed.
    const bool sameShape = frame.Shape.size() == shape_.size() &&
        std::equal(frame.Shape.begin(), frame.Shape.end(), shape_.begin(), [](const ShapeRun& a, const ShapeRun& b) {
                               return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
                           });
    if (!sameShape) {
        shape_.assign(frame.Shape.begin(), frame.Shape.end());
        std::vector<QRect> runs;
        runs.reserve(frame.Shape.size());
        for (const ShapeRun& r : frame.Shape)
            runs.emplace_back(r.x, r.y, r.width, r.height);
        QRegion shape;
        shape.setRects(runs.data(), static_cast<int>(runs.size()));
        window_->setMask(shape);
    }

    if (!shown_) {
        shown_ = true;
        window_->show();
        scheduleRestack();
    } else {
        flush();
    }
}

void Overlay::flush()
{
    if (shown_ && window_->isExposed()) store_->flush(QRect(QPoint(), store_->size()));
}

bool Overlay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    switch (ev->response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        if (e->event != root_ || e->window == root_) return false;
        // Any other window: a frame that no window manager stacks may hold one a user sees.
        if (e->window != id_) scheduleRestack();
        return consumeRootEvents_;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
        if (e->event != root_ || e->window == root_) return false;
        if (e->window != id_) scheduleRestack();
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
