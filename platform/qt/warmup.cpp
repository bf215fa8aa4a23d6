// Warming what the first menu needs, once the windows have painted: the font
// configuration, read off the GUI thread (fontconfig scans every font file
// when its cache is cold), then Qt's font list, the menu's style and the
// glyphs of its font, in one short step on the GUI thread.
#include "menus_p.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

namespace qt {
namespace {

void warmUpMenusNow()
{
    QFontDatabase::families();
    QMenu menu;
    menu.addAction(QStringLiteral("Grumpel"))->setCheckable(true);
    menu.addMenu(QStringLiteral("Grumpel"));
    menu.addSeparator();
    menu.ensurePolished();
    QImage image(menu.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    menu.render(&image);
    // Every printable character once, so that the captions' glyphs are drawn
    // from the cache the first time too.
    QString all;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        all += QChar(c);
    QImage glyphs(1200, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&glyphs);
    p.setFont(menu.font());
    p.drawText(glyphs.rect(), Qt::AlignLeft, all);
}

// Never destroyed: a process that ends without the end above (its tests,
// or exit) leaves it be.
std::thread* g_reader = nullptr;

}  // namespace

void warmUpMenus()
{
    // A thread of its own, which the end waits for (endWarmUp), so that the
    // step posted back never outlives the application. Not Qt's pool: where
    // its thread cannot start, the pool waits for the work at the end all
    // the same, for ever. Without a thread the first menu reads the fonts.
    if (g_reader)
        return;
    try {
        g_reader = new std::thread([] {
            FcInit();
            QMetaObject::invokeMethod(qApp, warmUpMenusNow, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
    }
}

void endWarmUp()
{
    if (g_reader)
        g_reader->join();
    delete g_reader;
    g_reader = nullptr;
}

}  // namespace qt
