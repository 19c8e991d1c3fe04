// The application object as the program makes it: the event loop it runs
// the 1 ms poll on.

#include "Application.h"

#include <QAbstractEventDispatcher>
#include <QTest>
#include <QThread>
#include <QTimer>

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void runsQtsOwnEventLoop();
};

void TestApplication::runsQtsOwnEventLoop() {
    // Chosen before the application object made its loop, not after.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QVERIFY(dispatcher);
    QVERIFY2(!dispatcher->inherits("QEventDispatcherGlib"), dispatcher->metaObject()->className());

    // A thread started later runs the same kind.
    QThread thread;
    bool threadOnGlib = true;
    QObject::connect(&thread, &QThread::started, [&] {
        threadOnGlib = QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib");
        thread.quit();
    });
    thread.start();
    QVERIFY(thread.wait(5000));
    QVERIFY(!threadOnGlib);

    // And a 1 ms timer ticks on it.
    QTimer poll;
    poll.setInterval(1);
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] { ++ticks; });
    poll.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 50, 10000);
}

int main(int argc, char** argv) {
    TApplication app;
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
