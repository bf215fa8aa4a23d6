// The peer for choosing a line: a soundboard as a Linux user puts one
// together today, a small window whose right-button menu lists clips and
// runs paplay on the one chosen, stopping the one before. Each argument is a
// WAVE file; the menu lists them in that order, by file name. Runs until
// killed.
#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QWidget>

namespace {

class Board : public QWidget {
public:
    explicit Board(const QStringList& clips)
    {
        for (const QString& clip : clips)
            menu_.addAction(QFileInfo(clip).baseName(), this, [this, clip] { play(clip); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0xc0, 0x80, 0x40)); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::RightButton)
            menu_.popup(e->globalPosition().toPoint());
    }

private:
    void play(const QString& clip)
    {
        if (player_) {
            player_->kill();
            player_->waitForFinished(1000);
            delete player_;
        }
        player_ = new QProcess(this);
        player_->start(QStringLiteral("paplay"), {clip});
    }

    QMenu menu_;
    QProcess* player_ = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Board board(app.arguments().mid(1));
    board.setWindowTitle(QStringLiteral("Soundboard"));
    board.resize(104, 89);
    board.show();
    return app.exec();
}
