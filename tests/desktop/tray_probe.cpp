// A stand-in notification-area client for the rig's self-test: shows one
// solid-coloured icon in the system tray and nothing else, until killed.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QPixmap pixmap(64, 64);
    pixmap.fill(QColor(0xff, 0x00, 0xff));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("tray probe"));

    // The tray may not exist yet; Qt re-docks by itself when a tray appears.
    tray.show();
    std::printf("tray available: %d\n", QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0);
    std::fflush(stdout);
    return app.exec();
}
