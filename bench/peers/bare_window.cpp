// The reference peer for the start-up benchmark: the least a Qt Widgets
// program does to put a small captioned window and a notification-area icon
// on the screen. Runs until killed.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Window"));
    window.resize(104, 89);

    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x40, 0x80, 0xc0));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    window.show();
    return app.exec();
}
