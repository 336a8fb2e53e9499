#pragma once
// The Win32 backend: native windows, controls, timers and the tray icon for the
// portable objects of platform/forms.h.
#include "platform/win32/WinHandles.h"
// After windows.h, which they build on.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdint>
#include <vector>

namespace win32 {

// What every native form keeps: its window.
class FormWindow : public NativeTwin {
public:
    HWND Hwnd() const { return hwnd_.get(); }
    void WindowGone() { hwnd_.release(); }

protected:
    UniqueWindow hwnd_;
};

// The overlay: one layered window as large as the visible cat, top-most and
// never activated. Each frame moves, sizes and fills it in one update, from a
// bitmap of premultiplied pixels that grows only when a frame is larger; the
// system keeps its pixels and lets clicks on the transparent ones through.
class OverlayWindow final : public FormWindow {
public:
    explicit OverlayWindow(TForm& form);
    ~OverlayWindow() override;
    TForm& Form() const { return form_; }
    // Brings caption and stacking in line with the form.
    void Refresh() override;
    // The form moved: the frame shown follows it.
    void Moved();
    void Present(const OverlayFrame& frame);
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    HWND ZOrder() const;
    // Makes the bitmap at least width x height; false when it cannot.
    bool Hold(int width, int height);

    TForm& form_;
    POINT origin_{};  // the form's Left, Top when the frame was shown
    // The window's place and size as the last update left them; none while hidden.
    POINT placed_{};
    SIZE placedSize_{};
    UniqueDc dc_;     // memory DC the bitmap is selected into for an update
    UniqueBitmap dib_;
    std::uint32_t* dibBits_ = nullptr;
    int dibWidth_ = 0, dibHeight_ = 0;
    bool sessionNotes_ = false;
    HPOWERNOTIFY displayNotes_ = nullptr;
};

// A dialog built from its form's description at the window's DPI, rebuilt in
// place when it moves to a monitor of another DPI.
class DialogWindow final : public FormWindow {
public:
    explicit DialogWindow(TForm& form);
    ~DialogWindow() override;
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void FocusFirst();
    // The portable control a native window belongs to, or null.
    TControl* ControlOf(HWND hwnd);

private:
    struct Child {
        TControl* Control;
        HWND Hwnd;
    };
    void CreateControls();
    void Layout(UINT dpi, const RECT* suggested);
    HFONT FontFor(const TControl& c) const;
    Child* Find(HWND hwnd);
    Child* FindButton(bool isDefault);
    void Command(WORD id, WORD code, HWND from);
    LRESULT Notify(const NMHDR& hdr);
    void DrawShape(const DRAWITEMSTRUCT& di);
    HBRUSH Background(HDC dc) const;

    TForm& form_;
    std::vector<Child> children_;
    UniqueFont formFont_;
    std::vector<UniqueFont> ownFonts_;  // per child that has a font of its own, else empty
    HWND lastFocus_ = nullptr;
};

// A native control's link back to its dialog.
class ControlTwin final : public NativeTwin {
public:
    ControlTwin(TControl& control, HWND hwnd) : control_(control), hwnd_(hwnd) {}
    // Pushes the portable control's values into the native one.
    void Refresh() override;

private:
    TControl& control_;
    HWND hwnd_;  // owned by the dialog window, which destroys its children
};

// The notification-area icon, with a hidden window of its own that receives the
// shell's callbacks and owns the pop-up menu while it is open.
class TrayWindow final : public NativeTwin {
public:
    explicit TrayWindow(TTrayIcon& tray);
    ~TrayWindow() override;
    // Shows, updates or removes the icon as the tray says; false when the shell
    // would not take it. afresh: added again, to a shell that knows it not.
    bool Show(bool afresh);
    void Remove();
    // Shows the menu at a screen point; the index of the chosen item, or -1.
    int Popup(POINT at);
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void WindowGone() { hwnd_.release(); }

private:
    NOTIFYICONDATAW IconData(UINT flags) const;
    bool Add();

    TTrayIcon& tray_;
    UniqueWindow hwnd_;
    bool added_ = false;
    bool version4_ = false;
};

class TimerTwin final : public NativeTwin {
public:
    explicit TimerTwin(TTimer& timer);
    ~TimerTwin() override;
    // Starts (anew) or stops the system timer as the portable one says.
    void Update();
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) noexcept;

private:
    TTimer& timer_;
    UINT_PTR id_ = 0;
};

class Win32Backend final : public Backend {
public:
    void Initialize(TIcon& appIcon) override;
    void RunLoop() override;
    void QuitLoop() override;
    SessionClaim TryClaimSession(StartVerb verb) override;  // Windows starts carry no verb
    bool TakesStartVerbs() const override { return false; }
    void Pause(int milliseconds) override;
    void ShowErrorBox(TForm* over, const std::string& text) override;
    void Note(const std::string& line) override;
    void EndNow(int exitCode) override;
    // Windows has no desktop helpers to offer: the notes stand.
    bool Notify(const std::string&, const std::string&, std::function<void()>) override { return false; }
    bool TurnHelperOn(const std::string&) override { return false; }

    ScreenInfo PrimaryScreen() override;
    std::vector<TRect> Monitors() override;  // Win32Front.cpp
    bool WatchFrontWindow() override;        // Win32Front.cpp
    static constexpr const char* CursorPosWay = "GetCursorPos";
    std::vector<PointerWay> PointerWays() override { return {PointerWay{.Id = CursorPosWay}}; }
    OpenedPointer OpenPointer(const std::string& way) override;

    void CreateOverlay(TForm& form) override;
    void OverlayMoved(TForm& form) override;
    void PaintRequested(TForm& form) override;
    void PresentFrame(TForm& form, const OverlayFrame& frame) override;
    void FormDestroying(TForm& form) override;

    void RunModal(TForm& form) override;
    void BringToFront(TForm& form) override;

    void TimerCreated(TTimer& timer) override;
    void TimerDestroying(TTimer& timer) override;
    void TimerChanged(TTimer& timer) override;
    bool TrayChanged(TTrayIcon& tray, bool afresh) override;
    void TrayDestroying(TTrayIcon& tray) override;
    int PopupMenu(TTrayIcon& tray, TPoint at) override;

    bool PickColor(TForm* over, TColor& color) override;
    std::intptr_t OpenUrl(const std::string& target) override;

    // Backend-wide state the window classes share.
    const wchar_t* OverlayClass() const { return overlayClass_.Name(); }
    const wchar_t* DialogClass() const { return dialogClass_.Name(); }
    const wchar_t* TrayClass() const { return trayClass_.Name(); }
    const wchar_t* OwnerClass() const { return ownerClass_.Name(); }
    // The dialogs' owner: a hidden top-level window of the backend's own, made
    // on first use.
    HWND DialogOwner();
    HICON SmallIcon() const { return smallIcon_; }
    // The icon for the notification area given the one the tray asks for:
    // the application's own icon in the size the taskbar wants at its DPI.
    HICON TrayIcon(void* asked) const;
    // Loads the application's tray icon again, at the taskbar's current DPI.
    void ReloadTrayIcon();
    // The window of the innermost open dialog, or null.
    HWND ModalWindow() const;
    static HWND WindowOf(const TForm* form);
    // Runs the paint the overlay asked for, if any; after every message and tick.
    void FlushPaints();
    std::vector<TimerTwin*> Timers;
    std::vector<TrayWindow*> Trays;

private:
    WindowClass overlayClass_, dialogClass_, trayClass_, ownerClass_;
    UniqueWindow dialogOwner_;
    UniqueIcon ownSmallIcon_, ownLargeIcon_, ownTrayIcon_;
    HICON smallIcon_ = nullptr;
    COLORREF customColors_[16] = {};
    UniqueHandle session_;
    OverlayWindow* overlay_ = nullptr;
};

Win32Backend& TheBackend();

// The modifier keys held with the input message being handled.
TShiftState ShiftState();

}  // namespace win32
