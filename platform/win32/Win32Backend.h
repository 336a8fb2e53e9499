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

// The screen-sized overlay: colour-keyed, top-most, never activated. Paints go
// through a back buffer of the update area only, kept between paints.
class OverlayWindow final : public FormWindow {
public:
    explicit OverlayWindow(TForm& form);
    ~OverlayWindow() override;
    // Brings position, size, caption, colours and key in line with the form.
    void Refresh() override;
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    void Paint(HWND hwnd);
    void PaintBand(HDC target, const RECT& band);
    void ReserveBuffer(HDC like, int width, int height);

    TForm& form_;
    UniqueBrush background_;
    UniqueBitmap buffer_;
    UniqueDc bufferDc_;  // after the bitmap: it lets go of it before the bitmap goes
    std::uint32_t* bits_ = nullptr;
    int bufferWidth_ = 0, bufferHeight_ = 0;
    TCanvas canvas_;
};

// A dialog built from its form's description at the window's DPI, rebuilt in
// place when it moves to a monitor of another DPI.
class DialogWindow final : public FormWindow {
public:
    explicit DialogWindow(TForm& form);
    ~DialogWindow() override;
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void FocusFirst();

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
    void Refresh() override;  // shows, updates or removes the icon as the tray says
    void Remove();
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void WindowGone() { hwnd_.release(); }

private:
    NOTIFYICONDATAW IconData(UINT flags) const;
    bool Add();
    void ShowMenu(POINT at);

    TTrayIcon& tray_;
    UniqueWindow hwnd_;
    bool added_ = false;
    bool version4_ = false;
};

class TimerTwin final : public NativeTwin {
public:
    explicit TimerTwin(TTimer& timer);
    ~TimerTwin() override;
    // Restarts the system timer when the portable interval has changed.
    void Refresh() override;
    static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) noexcept;

private:
    TTimer& timer_;
    UINT_PTR id_ = 0;
    int interval_ = 0;
};

class Win32Backend final : public Backend {
public:
    void Initialize(TApplication& app) override;
    void Run(TApplication& app, TForm& mainForm) override;
    void Terminate() override;
    void ShowException(const std::string& message) override;

    int ScreenWidth() override;
    int ScreenHeight() override;
    TPoint CursorPos() override;

    int ShowModal(TForm& form) override;
    void FormDestroying(TForm& form) override;
    void Invalidate(THandle window, const TRect* rect, bool erase) override;
    TPoint ScreenToClient(const TForm& form, TPoint p) override;
    THandle Handle(const TForm& form) override;

    void TimerCreated(TTimer& timer) override;
    void TimerDestroying(TTimer& timer) override;
    void TrayChanged(TTrayIcon& tray) override;
    void TrayDestroying(TTrayIcon& tray) override;

    bool ExecuteColorDialog(TColorDialog& dialog) override;
    std::intptr_t OpenUrl(const std::string& target) override;

    // Backend-wide state the window classes share.
    const wchar_t* OverlayClass() const { return overlayClass_.Name(); }
    const wchar_t* DialogClass() const { return dialogClass_.Name(); }
    const wchar_t* TrayClass() const { return trayClass_.Name(); }
    HICON SmallIcon() const { return smallIcon_; }
    HWND ModalWindow() const { return modal_.empty() ? nullptr : modal_.back(); }
    std::vector<TimerTwin*> Timers;
    std::vector<TrayWindow*> Trays;

private:
    FormWindow& Window(TForm& form);

    WindowClass overlayClass_, dialogClass_, trayClass_;
    UniqueIcon ownSmallIcon_, ownLargeIcon_;
    HICON smallIcon_ = nullptr;
    std::vector<HWND> modal_;
    COLORREF customColors_[16] = {};
    bool showingError_ = false;
};

Win32Backend& TheBackend();

}  // namespace win32
