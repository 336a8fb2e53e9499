#include <algorithm>

#include "platform/win32/Win32Backend.h"

namespace win32 {

namespace {

// Not layered: a colour-keyed layered window has its whole surface searched
// for the key at every update by some window systems, where a region costs
// what the cat's outline costs.
DWORD OverlayExStyle(const TForm& form)
{
    DWORD ex = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
    if (form.FormStyle == fsStayOnTop) ex |= WS_EX_TOPMOST;
    return ex;
}

}  // namespace

OverlayWindow::OverlayWindow(TForm& form) : form_(form)
{
    hwnd_.reset(CreateWindowExW(OverlayExStyle(form), TheBackend().OverlayClass(), Wide(form.Caption).c_str(), WS_POPUP,
                                form.Left, form.Top, form.ClientWidth, form.ClientHeight, nullptr, nullptr, Instance(),
                                this));
    if (!hwnd_) throw Exception("Cannot create the overlay window");
    // Nothing of the window is shown or hit until a paint puts the cat there.
    shape_.reset(CreateRectRgn(0, 0, 0, 0));
    if (!shape_) throw Exception("Cannot create the overlay window");
    SetWindowRgn(hwnd_.get(), CreateRectRgn(0, 0, 0, 0), FALSE);
    Refresh();
}

OverlayWindow::~OverlayWindow() { hwnd_.reset(); }

void OverlayWindow::Refresh()
{
    HWND hwnd = hwnd_.get();
    SetWindowTextW(hwnd, Wide(form_.Caption).c_str());
    SetWindowPos(hwnd, form_.FormStyle == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, form_.Left, form_.Top,
                 form_.ClientWidth, form_.ClientHeight, SWP_NOACTIVATE);
}

void OverlayWindow::FlushPaint()
{
    if (!wantsPaint_) return;
    wantsPaint_ = false;
    form_.Painter.Paint(form_);
}

LRESULT OverlayWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ERASEBKGND: return 1;  // every band the painter sends starts from the background
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
        // The program places the window itself once the change settles; a
        // new DPI leaves the cat's size in pixels as it was.
        Application.ScreenChanged();
        return 0;
    case WM_SETTINGCHANGE:
        if (wp == SPI_SETWORKAREA) Application.ScreenChanged();
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_CLOSE:
        // The main window closing ends the program, as the Exit command does.
        Application.Terminate();
        return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void OverlayWindow::Paint(HWND hwnd)
{
    struct Painting {
        HWND hwnd;
        PAINTSTRUCT ps;
        HDC& current;
        Painting(HWND h, HDC& dc) : hwnd(h), current(dc) { current = BeginPaint(hwnd, &ps); }
        ~Painting()
        {
            current = nullptr;
            EndPaint(hwnd, &ps);
        }
    } painting(hwnd, paintDc_);
    const RECT& asked = painting.ps.rcPaint;
    // More than the program asked for: the system lost those pixels.
    if (!ContainsRect(form_.Painter.Pending(), TRect{asked.left, asked.top, asked.right, asked.bottom}))
        form_.Painter.Expose(form_, TRect{asked.left, asked.top, asked.right, asked.bottom});
    wantsPaint_ = false;
    form_.Painter.Paint(form_);
}

bool OverlayWindow::Reshape(const OverlayBand& band)
{
    // The band's runs cover it exactly: the new shape is the old one without
    // the band, and with the band's visible runs; or those runs alone, when
    // nothing outside the band is visible.
    const TRect& a = band.Area;
    UniqueRegion next(CreateRectRgn(0, 0, 0, 0));
    if (!next) return false;
    if (!band.ReplacesShape) {
        UniqueRegion area(CreateRectRgn(a.Left, a.Top, a.Right, a.Bottom));
        if (!area || CombineRgn(next.get(), shape_.get(), area.get(), RGN_DIFF) == ERROR) return false;
    }
    if (!band.Opaque.empty()) {
        const std::size_t bytes = sizeof(RGNDATAHEADER) + band.Opaque.size() * sizeof(RECT);
        if (runData_.size() < bytes) runData_.resize(bytes);
        auto* data = reinterpret_cast<RGNDATA*>(runData_.data());
        data->rdh = {sizeof(RGNDATAHEADER),
                     RDH_RECTANGLES,
                     static_cast<DWORD>(band.Opaque.size()),
                     static_cast<DWORD>(band.Opaque.size() * sizeof(RECT)),
                     {a.Left, a.Top, a.Right, a.Bottom}};
        auto* rects = reinterpret_cast<RECT*>(data->Buffer);
        for (std::size_t i = 0; i < band.Opaque.size(); ++i) {
            const ShapeRun& r = band.Opaque[i];
            rects[i] = {r.x, r.y, r.x + r.width, r.y + r.height};
        }
        UniqueRegion visible(ExtCreateRegion(nullptr, static_cast<DWORD>(bytes), data));
        if (!visible || CombineRgn(next.get(), next.get(), visible.get(), RGN_OR) == ERROR) return false;
    }
    if (EqualRgn(next.get(), shape_.get())) return false;
    shape_ = std::move(next);
    // The window takes its own copy: the system owns the region it is given.
    HRGN given = CreateRectRgn(0, 0, 0, 0);
    if (!given) return true;
    CombineRgn(given, shape_.get(), nullptr, RGN_COPY);
    if (!SetWindowRgn(hwnd_.get(), given, FALSE)) DeleteObject(given);
    return true;
}

void OverlayWindow::Present(const OverlayBand& band)
{
    // The shape first: what stays visible never blinks, what leaves it goes,
    // and the band's key-coloured pixels fall outside it as they are drawn.
    const bool reshaped = Reshape(band);
    if (band.Rows <= 0) return;
    // Outside WM_PAINT the window's own DC: the system keeps a layered window's pixels.
    struct Dc {
        HWND hwnd;
        HDC dc;
        bool own;
        ~Dc()
        {
            if (own) ReleaseDC(hwnd, dc);
        }
    } target{hwnd_.get(), paintDc_ ? paintDc_ : GetDC(hwnd_.get()), paintDc_ == nullptr};
    if (!target.dc) return;
    const int w = band.Area.Width();
    std::uint32_t* rows = band.Pixels + static_cast<std::size_t>(band.FirstRow) * w;
    for (int y = 0; y < band.Rows; ++y) {
        std::uint32_t* row = rows + static_cast<std::size_t>(y) * w + band.FirstColumn;
        ColorsToRgb(row, row, band.Columns);  // a DIB holds 0x00RRGGBB
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -band.Rows;  // top-down: rows in the painter's order
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // The DIB is the rows that hold visible pixels; only their visible columns go out.
    SetDIBitsToDevice(target.dc, band.Area.Left + band.FirstColumn, band.Area.Top + band.FirstRow,
                      static_cast<DWORD>(band.Columns), static_cast<DWORD>(band.Rows), band.FirstColumn, 0, 0,
                      static_cast<UINT>(band.Rows), rows, &bi, DIB_RGB_COLORS);
    // What a grown shape asked to have painted is painted now.
    if (reshaped && !paintDc_) {
        const RECT drawn{band.Area.Left, band.Area.Top, band.Area.Right, band.Area.Bottom};
        ValidateRect(hwnd_.get(), &drawn);
    }
}

}  // namespace win32
