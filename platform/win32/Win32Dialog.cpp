/*
 * Builds a dialog's native window and controls from a portable form, lays them out for the
 * monitor's DPI and carries user input back to the form. The constructor creates the window, then
 * its children, and only then runs Layout, which gives fonts, sizes and places; WM_DPICHANGED runs
 * Layout again on the same windows. Input arrives in OnMessage, which finds the portable control
 * by its window handle in children_ and calls or updates it. In the other direction
 * ControlTwin::Refresh writes portable values into the native control. Control ids tie the parts
 * together: they encode a control's index in the form's list, which Layout uses to find its scaled
 * description.
 */
#include <algorithm>

#include "platform/win32/Win32Backend.h"

namespace win32 {

namespace {

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4  // Windows 10 1703 on
#endif
// The frame's buttons as the form's border style means them; fixed size.
DWORD DialogStyle(const TForm& form)
{
    // The style has no sizing border, so the user cannot drag the dialog larger. Creation and both
    // size calculations take the style from here; if they differed, the client area would no
    // longer come out at the described size.
    const TBorderIcons icons = form.BorderIcons();
    DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    if (icons & biSystemMenu) style |= WS_SYSMENU;
    if (icons & biMinimize) style |= WS_MINIMIZEBOX;
    if (icons & biMaximize) style |= WS_MAXIMIZEBOX;
    return style;
}
// Kept apart from the top-most bit, which does not change the frame, so the size calculations can
// use this constant as it is.
constexpr DWORD DialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// Above the cat when the cat stays on top, as a window its owner owned would be.
DWORD DialogExStyleOf(const TForm& form)
{
    const bool onTop = form.FormStyle == fsStayOnTop || (form.Owner && form.Owner->FormStyle == fsStayOnTop);
    return DialogExStyle | (onTop ? WS_EX_TOPMOST : 0);
}
// A dialog opened from another is owned by it; any other by the backend's
// hidden owner, never by the overlay.
HWND OwnerOf(const TForm& form)
{
    // The cast fails for an owner form that has no native window yet as well as for one shown by
    // the overlay; both fall through to the hidden owner.
    if (form.Owner && dynamic_cast<const DialogWindow*>(form.Owner->Native.get()))
        return Win32Backend::WindowOf(form.Owner);
    return TheBackend().DialogOwner();
}
// Control ids: clear of IDOK and IDCANCEL, which the dialog manager sends for
// Enter and Esc.
constexpr int FirstControlId = 100;
// A drop-down list shows this many entries before it scrolls.
constexpr int VisibleItems = 8;

// Called once per matching font; returning 0 stops the enumeration, since one match answers the
// question.
int CALLBACK NoteFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Needs a non-empty face: an empty name makes the enumeration match fonts of any name. FaceFor
// checks that before it calls.
bool FontInstalled(const wchar_t* face)
{
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &lf, &NoteFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The described face where it is installed, else the system's dialog face, so
// a missing font never ends up as the bitmap system font.
std::wstring FaceFor(const char* name)
{
    std::wstring face = Wide(name ? name : "");
    if (!face.empty() && FontInstalled(face.c_str())) return face;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    // If the system metrics cannot be read, the requested face is returned after all and GDI picks
    // its nearest substitute.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) return ncm.lfMessageFont.lfFaceName;
    return face;
}

// desc is already scaled for the window's DPI.
HFONT MakeFont(const FontDesc& desc)
{
    // The caller owns the returned font. Fields left at zero let GDI choose, for example the
    // character width that suits the height.
    LOGFONTW lf{};
    // Negative heights are character heights, positive ones cell heights; GDI
    // reads the sign the same way.
    lf.lfHeight = desc.Height;
    lf.lfWeight = desc.Bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    std::wstring face = FaceFor(desc.Name);
    lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

// The window class and the style bits special to it; CreateControls adds the child, visible and
// tab-stop bits.
struct NativeKind {
    const wchar_t* ClassName;
    DWORD Style;
};

NativeKind KindOf(const TControl& c)
{
    switch (c.Desc.Kind) {
    case ControlKind::Label: return {L"STATIC", static_cast<DWORD>(c.Desc.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP)};
    case ControlKind::TrackBar: return {TRACKBAR_CLASSW, TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM};
    case ControlKind::ComboBox: {
        const auto* combo = dynamic_cast<const TComboBox*>(&c);
        const bool pickOnly = combo && combo->Style == csDropDownList;
        return {WC_COMBOBOXW, static_cast<DWORD>((pickOnly ? CBS_DROPDOWNLIST : CBS_DROPDOWN) | WS_VSCROLL)};
    }
    case ControlKind::Button: {
        const auto* button = dynamic_cast<const TButton*>(&c);
        return {L"BUTTON", static_cast<DWORD>(button && button->Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)};
    }
    // Owner-drawn, so the dialog receives WM_DRAWITEM and DrawShape paints it.
    case ControlKind::Shape: return {L"STATIC", SS_OWNERDRAW};
    case ControlKind::LinkLabel: return {WC_LINK, 0};
    }
    return {L"STATIC", SS_LEFT};
}

bool HasText(ControlKind k)
{
    return k == ControlKind::Label || k == ControlKind::Button || k == ControlKind::LinkLabel;
}

// The id is FirstControlId plus the index in form.Controls, so the third control gets 102 and
// Layout turns 102 back into index 2. That requires the scaled description to list the controls in
// the same order as the form. A control that is not in the form gets 0, which is no valid index
// there.
int ControlId(const TForm& form, const TControl& c)
{
    for (std::size_t i = 0; i < form.Controls.size(); ++i)
        if (form.Controls[i].get() == &c) return FirstControlId + static_cast<int>(i);
    return 0;
}

}  // namespace

DialogWindow::DialogWindow(TForm& form) : form_(form)
{
    hwnd_.reset(CreateWindowExW(DialogExStyleOf(form), TheBackend().DialogClass(), Wide(form.Caption).c_str(),
                                DialogStyle(form), CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, OwnerOf(form), nullptr,
                                Instance(), this));
    if (!hwnd_) throw Exception("Cannot create the window \"" + form.Caption + "\"");
    CreateControls();
    // Placed on the primary monitor first, so the DPI read back is that of the
    // monitor the dialog will show on.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    // The window is still hidden, and the centre of the work area is only a provisional spot:
    // Layout sets the real place and size once the DPI is known.
    SetWindowPos(hwnd_.get(), nullptr, (mi.rcWork.left + mi.rcWork.right) / 2, (mi.rcWork.top + mi.rcWork.bottom) / 2,
                 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
    Layout(DpiOf(hwnd_.get()), nullptr);
}

DialogWindow::~DialogWindow()
{
    // The twins go first because they hold handles of child windows that die with the dialog. The
    // window is then destroyed here rather than by the base class, whose members outlive children_
    // and the fonts: controls would be left with deleted fonts, and late messages would search a
    // list that is gone.
    for (Child& c : children_)
        c.Control->Native.reset();
    hwnd_.reset();
}

void DialogWindow::CreateControls()
{
    // Creation order is the z-order, which is the order Tab walks: the focusable
    // controls in their tab order first, then the rest.
    std::vector<TControl*> order = form_.TabOrderControls();
    for (auto& c : form_.Controls)
        if (c->TabOrder < 0) order.push_back(c.get());
    // Children are created with no size or font; Layout supplies both. Refresh runs straight after
    // creation because list entries, ranges and positions cannot be given in the creation call.
    for (TControl* c : order) {
        const NativeKind kind = KindOf(*c);
        DWORD style = WS_CHILD | WS_VISIBLE | kind.Style;
        if (c->TabOrder >= 0) style |= WS_TABSTOP;
        const std::wstring text = HasText(c->Desc.Kind) ? Wide(c->Caption) : std::wstring();
        HWND child = CreateWindowExW(0, kind.ClassName, text.c_str(), style, 0, 0, 0, 0, hwnd_.get(),
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(form_, *c))), Instance(),
                                     nullptr);
        if (!child) throw Exception("Cannot create the control " + c->Name);
        children_.push_back({c, child});
        c->Native = std::make_unique<ControlTwin>(*c, child);
        c->Native->Refresh();
    }
}

// ownFonts_ runs parallel to children_, so Layout has to fill it before the first call. A child
// with an empty slot uses the form's font.
HFONT DialogWindow::FontFor(const TControl& c) const
{
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].Control == &c && ownFonts_[i]) return ownFonts_[i].get();
    return formFont_.get();
}

void DialogWindow::Layout(UINT dpi, const RECT* suggested)
{
    // Scaling starts from the original description, not from the current sizes, so going from 96
    // to 144 DPI and back does not add up rounding errors.
    const ScaledFormDesc layout = ScaleForDpi(form_.Desc, static_cast<int>(dpi));
    // This deletes the font the controls still refer to, so the loop below has to hand out the new
    // ones before anything paints.
    formFont_.reset(MakeFont(layout.Form.Font));
    ownFonts_.clear();
    for (const Child& c : children_) {
        const ControlDesc& at = layout.Controls[ControlId(form_, *c.Control) - FirstControlId];
        // An empty entry is stored for a child without its own font, to keep the indexes in step
        // with children_.
        ownFonts_.emplace_back(at.Font ? MakeFont(*at.Font) : nullptr);
    }

    for (const Child& c : children_) {
        const TControl& ctl = *c.Control;
        const ControlDesc& at = layout.Controls[ControlId(form_, ctl) - FirstControlId];
        HFONT font = FontFor(ctl);
        SendMessageW(c.Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        int width = at.Width, height = at.Height;
        // The text is measured in the label's new font, and the described width is the minimum: 80
        // described and 95 measured gives 95, while 60 measured leaves 80. The inner scope puts
        // the old font back before the DC is released.
        if (auto* label = dynamic_cast<const TLabel*>(&ctl); label && label->GrowsToText()) {
            HDC dc = GetDC(c.Hwnd);
            RECT r{0, 0, 0, 0};
            {
                Selected sel(dc, font);
                const std::wstring text = Wide(ctl.Caption);
                DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
            }
            ReleaseDC(c.Hwnd, dc);
            width = std::max<int>(width, r.right);
        }
        if (ctl.Desc.Kind == ControlKind::ComboBox) {
            // The described height is the closed box; the window also holds the list.
            SendMessageW(c.Hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                         std::max(1, height - ScaleToDpi(6, static_cast<int>(dpi))));
            SendMessageW(c.Hwnd, CB_SETMINVISIBLE, VisibleItems, 0);
            height += ScaleToDpi(VisibleItems * 18, static_cast<int>(dpi));
        }
        SetWindowPos(c.Hwnd, nullptr, at.Left, at.Top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    const SIZE size =
        WindowSizeFor(layout.Form.ClientWidth, layout.Form.ClientHeight, DialogStyle(form_), DialogExStyle, dpi);
    POINT at{};
    // After a DPI change only the corner of the suggested rectangle is used; the size is computed
    // as for WM_GETDPISCALEDSIZE, so the two agree. Without a suggestion the form chooses its
    // place in the work area.
    if (suggested) {
        at = {suggested->left, suggested->top};
    } else {
        const TPoint p = form_.PlaceOn(TheBackend().PrimaryScreen().WorkArea, size.cx, size.cy);
        at = {p.x, p.y};
    }
    SetWindowPos(hwnd_.get(), nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd_.get(), nullptr, TRUE);
}

void DialogWindow::FocusFirst()
{
    // When the form names no control, or one without a child window here, the focus stays where it
    // is.
    const TControl* first = form_.FirstFocus();
    for (const Child& c : children_)
        if (c.Control == first) {
            SetFocus(c.Hwnd);
            return;
        }
}

TControl* DialogWindow::ControlOf(HWND hwnd)
{
    Child* c = Find(hwnd);
    return c ? c->Control : nullptr;
}

DialogWindow::Child* DialogWindow::Find(HWND hwnd)
{
    for (Child& c : children_)
        if (c.Hwnd == hwnd) return &c;
    return nullptr;
}

DialogWindow::Child* DialogWindow::FindButton(bool isDefault)
{
    // If several buttons carry the flag, the first in creation order wins, which puts tab order
    // ahead of the rest.
    for (Child& c : children_)
        if (auto* b = dynamic_cast<TButton*>(c.Control); b && (isDefault ? b->Default : b->Cancel)) return &c;
    return nullptr;
}

void DialogWindow::Command(WORD id, WORD code, HWND from)
{
    // Tested before the sender is looked up, because these two ids need not come from a control of
    // the dialog. The focused control is passed along, or null when the focus is on none of the
    // children.
    if (id == IDOK || id == IDCANCEL) {
        // Enter and Esc, as the dialog manager reports them.
        form_.DialogKeyPressed(id == IDOK ? DialogKey::Enter : DialogKey::Escape, ControlOf(GetFocus()), ShiftState());
        return;
    }
    Child* c = Find(from);
    if (!c) return;
    if (auto* button = dynamic_cast<TButton*>(c->Control); button && code == BN_CLICKED) {
        button->Click();
    } else if (auto* combo = dynamic_cast<TComboBox*>(c->Control); combo && code == CBN_SELCHANGE) {
        // The selection is read from the control, as the notification does not carry it; with
        // nothing selected the index is -1.
        combo->ItemIndex = static_cast<int>(SendMessageW(c->Hwnd, CB_GETCURSEL, 0, 0));
    }
}

LRESULT DialogWindow::Notify(const NMHDR& hdr)
{
    Child* c = Find(hdr.hwndFrom);
    auto* link = c ? dynamic_cast<TLinkLabel*>(c->Control) : nullptr;
    if (link && (hdr.code == NM_CLICK || hdr.code == NM_RETURN)) {
        // The cast holds only because the sender is known to be a link control and the code is one
        // it sends with an NMLINK. NM_CLICK is the mouse and NM_RETURN the keyboard; a negative
        // iLink means no link was hit.
        const auto& item = reinterpret_cast<const NMLINK&>(hdr).item;
        if (item.iLink >= 0) link->ClickAnchor(static_cast<std::size_t>(item.iLink));
    }
    return 0;
}

HBRUSH DialogWindow::Background(HDC dc) const
{
    // The DC's own brush: a stock object, so a control that deletes the brush it
    // is handed (Wine's link control does) cannot take the dialog's with it.
    SetDCBrushColor(dc, ColorRef(form_.Color));
    return static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
}

void DialogWindow::DrawShape(const DRAWITEMSTRUCT& di)
{
    Child* c = Find(di.hwndItem);
    auto* shape = c ? dynamic_cast<TShape*>(c->Control) : nullptr;
    if (!shape) return;
    HDC dc = di.hDC;
    // The DC pen and brush take their colours from the DC, so the colours can be set after
    // selecting them and there is nothing to delete.
    Selected pen(dc, GetStockObject(DC_PEN));
    Selected brush(dc, GetStockObject(DC_BRUSH));
    SetDCPenColor(dc, RGB(0, 0, 0));
    SetDCBrushColor(dc, ColorRef(shape->Brush.Color));
    const RECT& r = di.rcItem;
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
}

LRESULT DialogWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND: Command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); return 0;
    case WM_HSCROLL:
        // The position is asked of the track bar because the message itself carries one only while
        // the thumb is dragged, not for arrow keys or page steps.
        if (Child* c = Find(reinterpret_cast<HWND>(lp)))
            if (auto* bar = dynamic_cast<TTrackBar*>(c->Control))
                bar->Position = static_cast<int>(SendMessageW(c->Hwnd, TBM_GETPOS, 0, 0));
        return 0;
    case WM_NOTIFY: return Notify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_DRAWITEM: DrawShape(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wp);
        const Child* c = Find(reinterpret_cast<HWND>(lp));
        const FontDesc* own = c ? c->Control->Desc.Font : nullptr;
        // A control with a font of its own also brings its text colour; others use the form's. The
        // transparent mode lets the background brush show behind the letters.
        SetTextColor(dc, ColorRef(own ? own->Color : form_.Font.Color));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(Background(dc));
    }
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wp);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, Background(dc));
        // Nonzero says the background is done, so the system does not erase it again.
        return 1;
    }
    case DM_GETDEFID:
        // The dialog manager asks this when Enter is pressed. With a default button it sends that
        // button's id, which Command treats as a click; with 0 it falls back to IDOK, which goes
        // to the form as a key.
        if (Child* c = FindButton(true)) return MAKELRESULT(GetDlgCtrlID(c->Hwnd), DC_HASDEFID);
        return 0;
    case WM_ACTIVATE:
        // What a dialog box does by itself: keep the focus across deactivation.
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hwnd, focus)) lastFocus_ = focus;
        } else if (lastFocus_ && IsWindow(lastFocus_)) {
            SetFocus(lastFocus_);
        } else {
            // No focus has been saved yet, as on first activation, or the saved window no longer
            // exists.
            FocusFirst();
        }
        return 0;
    // Not passed on to DefWindowProcW, which would destroy the window at once; the form decides
    // what closing means.
    case WM_CLOSE: form_.CloseBoxClicked(); return 0;
    case WM_GETDPISCALEDSIZE: {
        // Asked before WM_DPICHANGED: the size the dialog has at the new DPI,
        // which its layout does not scale linearly (rounded lengths, frames),
        // so the suggested rectangle fits it exactly.
        const int dpi = static_cast<int>(wp);
        const ScaledFormDesc layout = ScaleForDpi(form_.Desc, dpi);
        *reinterpret_cast<SIZE*>(lp) = WindowSizeFor(layout.Form.ClientWidth, layout.Form.ClientHeight,
                                                     DialogStyle(form_), DialogExStyle, static_cast<UINT>(dpi));
        return TRUE;
    }
    case WM_DPICHANGED: Layout(HIWORD(wp), reinterpret_cast<const RECT*>(lp)); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// ---------------------------------------------------------------------------

void ControlTwin::Refresh()
{
    // Values are only pushed here. Setting a position or a selection by message does not send back
    // WM_HSCROLL or CBN_SELCHANGE, so a refresh does not loop into the dialog's input handling.
    switch (control_.Desc.Kind) {
    case ControlKind::Label:
    case ControlKind::Button:
    case ControlKind::LinkLabel: SetWindowTextW(hwnd_, Wide(control_.Caption).c_str()); break;
    case ControlKind::TrackBar:
        if (auto* bar = dynamic_cast<TTrackBar*>(&control_)) {
            // The range goes before the position because the track bar clamps a position to its
            // current range: setting 150 while the maximum is still 100 would leave it at 100.
            SendMessageW(hwnd_, TBM_SETRANGEMIN, FALSE, bar->Min);
            SendMessageW(hwnd_, TBM_SETRANGEMAX, FALSE, bar->Max);
            SendMessageW(hwnd_, TBM_SETPAGESIZE, 0, bar->PageSize);
            SendMessageW(hwnd_, TBM_SETPOS, TRUE, bar->Position);
        }
        break;
    case ControlKind::ComboBox:
        if (auto* combo = dynamic_cast<TComboBox*>(&control_)) {
            // Emptying the list also drops the selection, so it is set again after the items are
            // added. An ItemIndex of -1 leaves nothing selected.
            SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
            for (const std::string& item : combo->Items)
                SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
            SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(combo->ItemIndex), 0);
        }
        break;
    // Nothing is stored natively for a shape; the repaint makes DrawShape read the brush colour
    // again.
    case ControlKind::Shape: InvalidateRect(hwnd_, nullptr, TRUE); break;
    }
}

}  // namespace win32
