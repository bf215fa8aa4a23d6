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
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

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

}  // namespace

void warmUpMenus()
{
    // The application waits for the pool's work when it is deleted, so the
    // step posted back never outlives it.
    QThreadPool::globalInstance()->start([] {
        FcInit();
        QMetaObject::invokeMethod(qApp, warmUpMenusNow, Qt::QueuedConnection);
    });
}

}  // namespace qt
