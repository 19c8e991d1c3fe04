// The real program with a share whose server went away: the user opens the
// share's folder in the tree, which looks into the folder that never
// answers, and presses Alt+F4 while it does. The window must go and the
// program must end with its normal status within 4 s, although a thread of
// it is still waiting in the share (the share answers the interrupt the
// kernel sends when the process ends, as shares mounted with "intr" do).

#include "Session.h"
#include "ShareFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// What each thread of the process waits for in the kernel ("name wait
// channel" lines); a thread waiting for an answer of a FUSE file system
// waits in request_wait_answer.
QString ThreadWaits(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QString waits;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        QFile wchan(tasks + QLatin1Char('/') + task + QStringLiteral("/wchan"));
        if (comm.open(QIODevice::ReadOnly) && wchan.open(QIODevice::ReadOnly))
            waits += QString::fromUtf8(comm.readAll().trimmed() + ' ' + wchan.readAll() + '\n');
    }
    return waits;
}

} // namespace

class TestShareE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void altF4WhileTheShareDoesNotAnswer();

private:
    bool Xdo(const QStringList& args) { return FSession->Run(QStringLiteral("xdotool"), args); }
    // Waits until the program has taken the keys sent so far, and a pause
    // has ended any type-ahead search.
    void Settled();

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TSession> FSession;
    std::unique_ptr<TShareFixture> FShare;
    QProcess FProgram;
};

void TestShareE2e::initTestCase() {
    FShare = std::make_unique<TShareFixture>();
    QVERIFY2(FShare->Error.isEmpty(), qPrintable(FShare->Error));
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                           QStringLiteral("/sonello-e2e-share-XXXXXX"));
    QVERIFY(FDir->isValid());
    FSession = std::make_unique<TSession>(FDir->path());
    QVERIFY2(FSession->Error.isEmpty(), qPrintable(FSession->Error));
    QVERIFY(QDBusConnection::connectToBus(FSession->BusAddress(), QStringLiteral("panel"))
                .isConnected());
    QVERIFY(FSession->StartProgram(FProgram, QStringLiteral(SONELLO_PROGRAM)));
}

void TestShareE2e::cleanupTestCase() {
    if (FProgram.state() != QProcess::NotRunning) {
        FProgram.kill();
        FProgram.waitForFinished(5000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    FSession.reset();
    FShare.reset(); // after the program: nothing of it waits in the share any more
}

void TestShareE2e::Settled() {
    // A round trip to the program's own thread over the bus.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.sonello"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"),
                      QStringLiteral("PlaybackStatus")});
    QDBusConnection(QStringLiteral("panel")).call(get, QDBus::Block, 20000);
    QTest::qWait(700);
}

void TestShareE2e::altF4WhileTheShareDoesNotAnswer() {
    QString window;
    int width = 0, height = 0;
    VERIFY_ELSE(
        TSession::WaitFor(
            FProgram, [&] { return FSession->FindMainWindow(&window, &width, &height); }, 60000),
        FSession->ProgramOutput());

    // The tree's empty lower part, "Arbeitsplatz" opened, the root drive,
    // and down the folders to the share's, by their names.
    QVERIFY(Xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QStringLiteral("100"), QString::number(height - 80), QStringLiteral("click"),
                 QStringLiteral("1")}));
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                 QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("Down")}));
    Settled();
    const QStringList parts = QDir::cleanPath(QString::fromLocal8Bit(FShare->Root))
                                  .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Right")}));
        Settled();
        QVERIFY(Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                     part}));
        Settled();
    }

    // Opening the share's folder looks into the dead folder; Alt+F4 comes
    // while a thread of the program waits in the share.
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Right")}));
    const QDeadlineTimer looking(10000);
    while (!ThreadWaits(FProgram.processId()).contains(QStringLiteral("request_wait_answer"))) {
        VERIFY_ELSE(!looking.hasExpired(),
                 QStringLiteral("no thread of the program waits in the share:\n") +
                            ThreadWaits(FProgram.processId()) + FSession->ProgramOutput());
        QTest::qWait(20);
    }
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("alt+F4")}));
    const bool ended = FProgram.waitForFinished(4000);
    const qint64 took = clock.elapsed();
    VERIFY_ELSE(ended,
             QStringLiteral("still running after 4 s\n") + FSession->ProgramOutput());
    QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
    QCOMPARE(FProgram.exitCode(), 0);
    qInfo("the program ended %lld ms after Alt+F4", took);
}

QTEST_MAIN(TestShareE2e)
#include "test_share.moc"
