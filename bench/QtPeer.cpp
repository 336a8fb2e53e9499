// The smallest Qt Widgets program a tray-icon desktop toy can be, for the
// benchmark to measure beside Miaulet: a tray icon with a three-item menu and a
// 64 x 64 frameless window that stays on top and repaints itself every 125 ms.
// Not part of the program.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

class Square final : public QWidget {
public:
    Square()
    {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_TranslucentBackground);
        resize(64, 64);
        timer_.setTimerType(Qt::CoarseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            ++tick_;
            update();
        });
        timer_.start(125);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setPen(Qt::black);
        p.drawEllipse(QRect(8, 8, 48, 48).adjusted(tick_ % 2, 0, 0, 0));
    }

private:
    QTimer timer_;
    int tick_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::white);
    QSystemTrayIcon icon{QIcon(picture)};
    QMenu menu;
    menu.addAction(QStringLiteral("Settings"));
    menu.addAction(QStringLiteral("About"));
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Exit")), &QAction::triggered, &app, &QApplication::quit);
    icon.setContextMenu(&menu);
    icon.show();
    Square square;
    square.move(100, 100);
    square.show();
    return QApplication::exec();
}
