#include "platform/qt/QtDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <memory>

namespace qtshell {

namespace {

QColor toQColor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

// A label shows its caption's '&' as the access-key mark ("&&" for a real one);
// a plain QLabel would print it.
QString labelText(const std::string& caption)
{
    QString out;
    const QString in = text(caption);
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'&' && i + 1 < in.size()) {
            ++i;
        } else if (in[i] == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') {
            continue;
        }
        out += in[i];
    }
    return out;
}

// The caption's markup with every anchor's target replaced by its index, so
// that a click names the anchor the portable label knows by position.
QString linkMarkup(const TLinkLabel& link)
{
    const QString caption = text(link.Caption);
    QString out;
    int index = 0;
    qsizetype pos = 0;
    for (;;) {
        qsizetype open = caption.indexOf(QLatin1String("<a"), pos, Qt::CaseInsensitive);
        while (open >= 0 && open + 2 < caption.size() && caption[open + 2] != u'>' && !caption[open + 2].isSpace())
            open = caption.indexOf(QLatin1String("<a"), open + 2, Qt::CaseInsensitive);
        const qsizetype tagEnd = open < 0 ? -1 : caption.indexOf(u'>', open);
        const qsizetype close = tagEnd < 0 ? -1 : caption.indexOf(QLatin1String("</a>"), tagEnd, Qt::CaseInsensitive);
        if (close < 0) {
            out += caption.mid(pos).toHtmlEscaped();
            return out;
        }
        out += caption.mid(pos, open - pos).toHtmlEscaped();
        out += QStringLiteral("<a href=\"%1\">").arg(index++);
        out += caption.mid(tagEnd + 1, close - tagEnd - 1).toHtmlEscaped();
        out += QLatin1String("</a>");
        pos = close + 4;
    }
}

// The system's UI font at the described character height.
QFont fontOf(const FontDesc& desc)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (desc.Height != 0)
        f.setPixelSize(std::abs(desc.Height));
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
        p.setBrush(toQColor(shape_.Brush.Color));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    TShape& shape_;
};

class FormDialog;

// The native side of one control while its dialog is open.
class ControlTwin final : public NativeTwin {
public:
    ControlTwin(TControl& control, QWidget* widget) : control_(control), widget_(widget) {}
    void Refresh() override;

private:
    TControl& control_;
    QWidget* widget_;
};

class FormDialog final : public QDialog {
public:
    explicit FormDialog(TForm& form);
    ~FormDialog() override;

    // After any control event: a modal result set by a handler ends the dialog.
    void settle()
    {
        if (form_.ModalResult != mrNone)
            done(form_.ModalResult);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Esc is a click on the cancel button, as a dialog's keyboard interface has it.
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && cancel_) {
            cancel_->Click();
            settle();
            if (form_.ModalResult == mrNone)
                reject();
            return;
        }
        QDialog::keyPressEvent(e);
    }

public:
    void reject() override
    {
        if (form_.ModalResult == mrNone)
            form_.ModalResult = mrCancel;
        QDialog::done(form_.ModalResult);
    }

private:
    QWidget* build(TControl& c);
    TForm& form_;
    TButton* cancel_ = nullptr;
};

void ControlTwin::Refresh()
{
    const QSignalBlocker quiet(widget_);
    switch (control_.Desc.Kind) {
    case ControlKind::Label:
        static_cast<QLabel*>(widget_)->setText(labelText(control_.Caption));
        break;
    case ControlKind::LinkLabel:
        static_cast<QLabel*>(widget_)->setText(linkMarkup(static_cast<TLinkLabel&>(control_)));
        break;
    case ControlKind::TrackBar: {
        auto& tb = static_cast<TTrackBar&>(control_);
        auto* s = static_cast<QSlider*>(widget_);
        s->setRange(tb.Min, tb.Max);
        s->setValue(tb.Position);
        break;
    }
    case ControlKind::ComboBox: {
        auto& cb = static_cast<TComboBox&>(control_);
        auto* box = static_cast<QComboBox*>(widget_);
        box->clear();
        for (const auto& item : cb.Items)
            box->addItem(text(item));
        box->setCurrentIndex(cb.ItemIndex);
        break;
    }
    case ControlKind::Button:
        static_cast<QPushButton*>(widget_)->setText(text(control_.Caption));
        break;
    case ControlKind::Shape:
        widget_->update();
        break;
    }
}

FormDialog::FormDialog(TForm& form)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(form)
{
    setWindowTitle(text(form.Caption));
    setFont(fontOf(form.Font));
    setFixedSize(form.ClientWidth, form.ClientHeight);
    setWindowModality(Qt::ApplicationModal);

    std::vector<std::pair<int, QWidget*>> tabbed;
    for (const auto& c : form.Controls) {
        QWidget* w = build(*c);
        w->setGeometry(c->Left, c->Top, c->Width, c->Height);
        c->Native = std::make_unique<ControlTwin>(*c, w);
        c->Native->Refresh();
        if (c->Desc.Kind == ControlKind::Label && c->Desc.AutoSize && !c->Desc.WordWrap)
            w->resize(w->sizeHint().expandedTo(QSize(c->Width, c->Height)));
        if (c->TabOrder >= 0)
            tabbed.emplace_back(c->TabOrder, w);
        else
            w->setFocusPolicy(Qt::NoFocus);
    }
    std::stable_sort(tabbed.begin(), tabbed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabbed.size(); ++i)
        QWidget::setTabOrder(tabbed[i - 1].second, tabbed[i].second);
    if (!tabbed.empty())
        tabbed.front().second->setFocus(Qt::TabFocusReason);

    if (form.Position == poScreenCenter) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        move(screen.center() - QPoint(width() / 2, height() / 2));
    } else {
        move(form.Left, form.Top);
    }
}

FormDialog::~FormDialog()
{
    // The widgets go with the dialog; the portable controls must not keep them.
    for (const auto& c : form_.Controls)
        c->Native.reset();
}

QWidget* FormDialog::build(TControl& c)
{
    switch (c.Desc.Kind) {
    case ControlKind::Label: {
        auto* l = new QLabel(this);
        l->setWordWrap(c.Desc.WordWrap);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c.Desc.Font)
            l->setFont(fontOf(*c.Desc.Font));
        l->setTextFormat(Qt::PlainText);
        return l;
    }
    case ControlKind::LinkLabel: {
        auto& link = static_cast<TLinkLabel&>(c);
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::RichText);
        l->setOpenExternalLinks(false);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        l->setFocusPolicy(Qt::StrongFocus);
        connect(l, &QLabel::linkActivated, this, [this, &link](const QString& target) {
            bool ok = false;
            const int index = target.toInt(&ok);
            if (ok && index >= 0)
                link.ClickAnchor(static_cast<std::size_t>(index));
            settle();
        });
        return l;
    }
    case ControlKind::TrackBar: {
        auto& tb = static_cast<TTrackBar&>(c);
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(1);
        s->setPageStep(std::max(1, (tb.Max - tb.Min) / 5));
        s->setFocusPolicy(Qt::StrongFocus);
        connect(s, &QSlider::valueChanged, this, [&tb](int v) { tb.Position = v; });
        return s;
    }
    case ControlKind::ComboBox: {
        auto& cb = static_cast<TComboBox&>(c);
        auto* box = new QComboBox(this);
        box->setEditable(cb.Style == csDropDown);
        box->setFocusPolicy(Qt::StrongFocus);
        connect(box, &QComboBox::currentIndexChanged, this, [&cb](int i) { cb.ItemIndex = i; });
        return box;
    }
    case ControlKind::Button: {
        auto& b = static_cast<TButton&>(c);
        auto* p = new QPushButton(this);
        p->setDefault(b.Default);
        p->setAutoDefault(true);
        p->setFocusPolicy(Qt::StrongFocus);
        if (b.Cancel)
            cancel_ = &b;
        connect(p, &QPushButton::clicked, this, [this, &b] {
            b.Click();
            settle();
        });
        return p;
    }
    case ControlKind::Shape:
        return new Swatch(static_cast<TShape&>(c), this);
    }
    return new QWidget(this);
}

}  // namespace

int ShowModalDialog(TForm& form)
{
    form.ModalResult = mrNone;
    FormDialog dialog(form);
    dialog.exec();
    // Ended without a result (the application is closing): as if cancelled.
    if (form.ModalResult == mrNone)
        form.ModalResult = mrCancel;
    return form.ModalResult;
}

}  // namespace qtshell
