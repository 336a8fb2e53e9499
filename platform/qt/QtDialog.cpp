// The dialogs: a modal QDialog built from a form's controls (their stored
// descriptions and current values), living only while the form is shown
// modally and reporting keys, clicks and the close box to the portable form;
// the error box and the colour dialog, above the cat and the open dialog.
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <memory>

namespace qtshell {

namespace {

QColor ToQColor(TColor c) { return QColor::fromRgb(ColorToRgb(c)); }

QString ToQString(const std::string& s) { return QString::fromStdString(s); }

// A label shows its caption's '&' as the access-key mark ("&&" for a real one),
// which a plain QLabel would print, and its CR LF line ends as LF.
QString LabelText(const std::string& caption)
{
    static const QRegularExpression mark(QStringLiteral("&(.)"), QRegularExpression::DotMatchesEverythingOption);
    return ToQString(caption)
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(mark, QStringLiteral("\\1"));
}

// The link's text as rich text, each anchor's target its index, so that a
// click names the anchor the portable label knows by position.
QString LinkMarkup(const TLinkLabel& link)
{
    QString out;
    for (const TLinkLabel::Piece& piece : link.Pieces()) {
        const QString t = ToQString(piece.Text).toHtmlEscaped();
        out += piece.AnchorIndex < 0 ? t : QStringLiteral("<a href=\"%1\">%2</a>").arg(piece.AnchorIndex).arg(t);
    }
    return out;
}

// The system's UI font at the described character height.
QFont FontOf(const FontDesc& desc)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (desc.Height != 0) f.setPixelSize(std::abs(desc.Height));
    f.setBold(desc.Bold);
    return f;
}

// A rectangle in the brush colour with a 1-pixel black outline.
class Swatch final : public QWidget {
public:
    Swatch(TShape& shape, QWidget* parent) : QWidget(parent), shape_(shape) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(ToQColor(shape_.Brush.Color));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    TShape& shape_;
};

// The native side of one control while its dialog is open.
struct ControlTwin final : NativeTwin {
    ControlTwin(TControl& control, QWidget* widget) : Control(control), Widget(widget) {}
    void Refresh() override;
    TControl& Control;
    QWidget* Widget;
};

// The form's native twin while it shows.
class FormDialog final : public QDialog, public NativeTwin {
public:
    explicit FormDialog(TForm& form);
    ~FormDialog() override;

    // After any control event: a modal result set by a handler ends the dialog.
    void settle()
    {
        if (form_.ModalEnded()) done(form_.ModalResult);
    }

    // The close box, and Qt's own ways of cancelling.
    void reject() override
    {
        form_.CloseBoxClicked();
        settle();
    }

protected:
    // Enter and Esc reach the portable dialog before any widget acts on them;
    // one it does not answer is no widget's either.
    bool eventFilter(QObject* target, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(target, e);
        const auto* key = static_cast<QKeyEvent*>(e);
        DialogKey k;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: k = DialogKey::Enter; break;
        case Qt::Key_Escape: k = DialogKey::Escape; break;
        default: return false;
        }
        const Qt::KeyboardModifiers mods = key->modifiers();
        TShiftState shift = 0;
        if (mods & Qt::ShiftModifier) shift |= ssShift;
        if (mods & Qt::ControlModifier) shift |= ssCtrl;
        if (mods & Qt::AltModifier) shift |= ssAlt;
        if (form_.DialogKeyPressed(k, controlOf(focusWidget()), shift)) settle();
        return true;
    }

private:
    QWidget* build(TControl& c, const ControlDesc& layout);
    static QWidget* widgetOf(const TControl* c) { return static_cast<const ControlTwin&>(*c->Native).Widget; }
    TControl* controlOf(const QWidget* w) const
    {
        for (const auto& c : form_.Controls)
            if (widgetOf(c.get()) == w) return c.get();
        return nullptr;
    }

    TForm& form_;
};

void ControlTwin::Refresh()
{
    const QSignalBlocker quiet(Widget);
    switch (Control.Desc.Kind) {
    case ControlKind::Label: static_cast<QLabel*>(Widget)->setText(LabelText(Control.Caption)); break;
    case ControlKind::LinkLabel:
        static_cast<QLabel*>(Widget)->setText(LinkMarkup(static_cast<TLinkLabel&>(Control)));
        break;
    case ControlKind::TrackBar: {
        auto& tb = static_cast<TTrackBar&>(Control);
        auto* s = static_cast<QSlider*>(Widget);
        s->setRange(tb.Min, tb.Max);
        s->setValue(tb.Position);
        break;
    }
    case ControlKind::ComboBox: {
        auto& cb = static_cast<TComboBox&>(Control);
        auto* box = static_cast<QComboBox*>(Widget);
        box->clear();
        for (const auto& item : cb.Items)
            box->addItem(ToQString(item));
        box->setCurrentIndex(cb.ItemIndex);
        break;
    }
    case ControlKind::Button: static_cast<QPushButton*>(Widget)->setText(ToQString(Control.Caption)); break;
    case ControlKind::Shape: Widget->update(); break;
    }
}

// The frame's buttons as the form's border style means them; above the cat,
// which stays above every normal window.
Qt::WindowFlags FlagsOf(const TForm& form)
{
    const TBorderIcons icons = form.BorderIcons();
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
        Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
    if (icons & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (icons & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

FormDialog::FormDialog(TForm& form) : QDialog(nullptr, FlagsOf(form)), form_(form)
{
    const ScreenInfo screen = Backend::Current().PrimaryScreen();
    const ScaledFormDesc layout = ScaleForDpi(form.Desc, screen.Dpi);
    setWindowTitle(ToQString(form.Caption));
    setFont(FontOf(layout.Form.Font));
    setFixedSize(layout.Form.ClientWidth, layout.Form.ClientHeight);
    // Modal to nothing but the dialog's own boxes: the tray icon, and a request
    // to close the cat's window, still reach the program, which decides.
    setWindowModality(Qt::WindowModal);
    installEventFilter(this);

    for (std::size_t i = 0; i < form.Controls.size(); ++i) {
        TControl& c = *form.Controls[i];
        const ControlDesc& at = layout.Controls[i];
        QWidget* w = build(c, at);
        w->setGeometry(at.Left, at.Top, at.Width, at.Height);
        w->installEventFilter(this);
        c.Native = std::make_unique<ControlTwin>(c, w);
        c.Native->Refresh();
        // A native trackbar draws its channel near the top of its box and the
        // ticks below it, level with a label beside its top; a QSlider would
        // centre both in the box.
        if (c.Desc.Kind == ControlKind::TrackBar) w->resize(at.Width, std::min(at.Height, w->sizeHint().height()));
        if (auto* label = dynamic_cast<TLabel*>(&c); label && label->GrowsToText())
            w->resize(w->sizeHint().expandedTo(QSize(at.Width, at.Height)));
        w->setFocusPolicy(c.TabOrder >= 0 ? Qt::StrongFocus : Qt::NoFocus);
    }
    const std::vector<TControl*> tabbed = form.TabOrderControls();
    for (std::size_t i = 1; i < tabbed.size(); ++i)
        QWidget::setTabOrder(widgetOf(tabbed[i - 1]), widgetOf(tabbed[i]));
    if (TControl* first = form.FirstFocus()) widgetOf(first)->setFocus(Qt::TabFocusReason);

    const TPoint at = form.PlaceOn(screen.WorkArea, width(), height());
    move(at.x, at.y);
}

FormDialog::~FormDialog()
{
    // The widgets go with the dialog; the portable controls must not keep them.
    for (const auto& c : form_.Controls)
        c->Native.reset();
}

QWidget* FormDialog::build(TControl& c, const ControlDesc& layout)
{
    switch (c.Desc.Kind) {
    case ControlKind::Label: {
        auto* l = new QLabel(this);
        l->setWordWrap(c.Desc.WordWrap);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (layout.Font) l->setFont(FontOf(*layout.Font));
        l->setTextFormat(Qt::PlainText);
        return l;
    }
    case ControlKind::LinkLabel: {
        auto& link = static_cast<TLinkLabel&>(c);
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::RichText);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(l, &QLabel::linkActivated, this, [this, &link](const QString& target) {
            link.ClickAnchor(target.toUInt());
            settle();
        });
        return l;
    }
    case ControlKind::TrackBar: {
        auto& tb = static_cast<TTrackBar&>(c);
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(1);
        s->setPageStep(tb.PageSize);
        connect(s, &QSlider::valueChanged, this, [&tb](int v) { tb.Position = v; });
        return s;
    }
    case ControlKind::ComboBox: {
        auto& cb = static_cast<TComboBox&>(c);
        auto* box = new QComboBox(this);
        box->setEditable(cb.Style == csDropDown);
        connect(box, &QComboBox::currentIndexChanged, this, [&cb](int i) { cb.ItemIndex = i; });
        return box;
    }
    case ControlKind::Button: {
        auto& b = static_cast<TButton&>(c);
        auto* p = new QPushButton(this);
        // Drawn as the default; what Enter does is the portable dialog's.
        p->setDefault(b.Default);
        p->setAutoDefault(false);
        connect(p, &QPushButton::clicked, this, [this, &b] {
            b.Click();
            settle();
        });
        return p;
    }
    case ControlKind::Shape: return new Swatch(static_cast<TShape&>(c), this);
    }
    return new QWidget(this);
}

// The form's dialog while it shows, else null.
QWidget* DialogOf(const TForm* form) { return form ? dynamic_cast<FormDialog*>(form->Native.get()) : nullptr; }

}  // namespace

void ShowModalDialog(TForm& form)
{
    auto dialog = std::make_unique<FormDialog>(form);
    FormDialog& shown = *dialog;
    form.Native = std::move(dialog);
    shown.exec();
    form.Native.reset();
}

void RaiseDialog(TForm& form)
{
    QWidget* dialog = DialogOf(&form);
    if (!dialog) return;
    // A minimised window is mapped again (which restores it) before it can
    // be raised or take the keyboard: activating it alone waits for a map
    // that never comes.
    if (dialog->windowState() & Qt::WindowMinimized)
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->raise();
    dialog->activateWindow();
}

namespace {

// A box over the open dialog, if any: above the cat, and blocking no more than
// that dialog, as the dialogs themselves block nothing else.
int RunBox(QDialog& box)
{
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.setWindowModality(Qt::WindowModal);
    return box.exec();
}

}  // namespace

void ShowErrorBox(TForm* over, const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Miaulet"), ToQString(text), QMessageBox::Ok, DialogOf(over));
    RunBox(box);
}

bool PickColor(TForm* over, TColor& color)
{
    QColorDialog dialog(ToQColor(color), DialogOf(over));
    if (RunBox(dialog) != QDialog::Accepted || !dialog.selectedColor().isValid()) return false;
    color = RgbToColor(dialog.selectedColor().rgb());
    return true;
}

}  // namespace qtshell
