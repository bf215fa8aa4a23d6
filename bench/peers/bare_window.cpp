// The reference peer for start-up and idle: the least a Qt Widgets program
// does to put a small captioned window on the screen and then an icon in the
// notification area, docked after the window's first paint as Grumpel docks
// its own. The window is filled with one colour, so that the bench sees when
// it has been painted. Runs until killed.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

class Window : public QWidget {
public:
    explicit Window(QSystemTrayIcon& tray) : tray_(tray) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(0x40, 0x80, 0xc0));
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, &tray_, &QSystemTrayIcon::show);
        }
    }

private:
    QSystemTrayIcon& tray_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x40, 0x80, 0xc0));
    QSystemTrayIcon tray{QIcon(pixmap)};

    Window window(tray);
    window.setWindowTitle(QStringLiteral("Bare Window"));
    window.resize(104, 89);
    window.show();
    return app.exec();
}
