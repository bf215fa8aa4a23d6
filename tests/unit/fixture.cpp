/*
 * Gives each test a fresh application, main form and sound recorder, and takes them down
 * afterwards. The program's state sits in globals that outlive a test, so SetUp resets them before
 * the form is created. ShowMainWindow must run before a double click, since the click looks for a
 * visible child widget.
 */
#include "fixture.h"

#include "TrayIcon.h"
#include "audio/sound.h"
#include "testing.h"
#include "vcl/Application.h"
#include "vcl/Forms.h"
#include "winapi/resource_store.h"

#include <QImage>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>

QWidget* widgetOf(const vcl::TControl* control) { return qt::testing::qwidget(control->widget()); }

QImage qtDecoded(const char* type, const char* name)
{
    const auto bytes = winapi::resourceBytes(type, name);
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()));
}

void ProgramTest::SetUp()
{
    audio::setSound(std::make_unique<RecordingSound>(log));
    FirstExit = true;
    TrayIconAdded = false;
    IconData = {};
    vcl::Application = new vcl::TApplication;
    vcl::Application->Initialize();
    vcl::Application->CreateForm(Form1);
}

void ProgramTest::TearDown()
{
    // Goes first, while the form and images it was given still exist.
    watcher.reset();
    Shell_NotifyIconA(NIM_DELETE, &IconData);
    // What this run left queued, an Exit's quit message among them, is not
    // for the next one.
    QCoreApplication::removePostedEvents(nullptr);
    delete vcl::Application;
    vcl::Application = nullptr;
    Form1 = nullptr;
    // The recorder was built on this fixture's log, so it is dropped before the log dies.
    audio::setSound(nullptr);
}

void ProgramTest::ShowMainWindow()
{
    Form1->Show();
    // Painted, and then the tray icon docked, as the message loop does it.
    QElapsedTimer waited;
    waited.start();
    // Waits for both icon and window; after 3 seconds it goes on regardless, without failing.
    while ((qt::testing::trayIconCount() == 0 || !widgetOf(Form1)->isVisible()) && waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    watcher = std::make_unique<WindowWatcher>(log, Form1, Form1->Image2, Form1->Image3);
    // Start-up effects are dropped, so tests see only their own.
    log.clear();
}

void ProgramTest::DoubleClickAt(int x, int y)
{
    QWidget* target = widgetOf(Form1)->childAt(x, y);
    // A failure here leaves only this helper; the calling test runs on.
    ASSERT_NE(target, nullptr);
    const QPointF local = target->mapFrom(widgetOf(Form1), QPointF(x, y));
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QApplication::sendEvent(target, &dbl);
    // Qt's order is press, release, double click, release, so the second press arrives as the
    // double click.
    QApplication::sendEvent(target, &release);
}
