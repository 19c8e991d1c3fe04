// A late Play between its job on the worker and its owner: whatever moment
// the owner calls it off, the pipeline ends up playing only when nobody
// called it off, paused again when the call came while it was starting, and
// never started when the call came first. The job runs on a thread of the
// test's own, held at the moment the case asks for.

#include "PendingPlay.h"

#include <QTest>

#include <future>
#include <thread>

namespace {

using TState = TPendingPlay::TState;

TPendingPlay::TDeadline In(int ms) {
    return TPendingPlay::TSteady::now() + std::chrono::milliseconds(ms);
}

} // namespace

class TestPendingPlay : public QObject {
    Q_OBJECT

private slots:
    void callOff_data();
    void callOff();
};

void TestPendingPlay::callOff_data() {
    QTest::addColumn<bool>("ready");      // the pipeline was built
    QTest::addColumn<QString>("when");    // the owner calls off: never, before, during, after
    QTest::addColumn<bool>("starts");     // what starting the pipeline returns
    QTest::addColumn<qint64>("pausedAt"); // what pausing it returns
    QTest::addColumn<int>("state");       // afterwards
    QTest::addColumn<int>("plays");       // how often it was started
    QTest::addColumn<int>("pauses");      // how often it was paused
    QTest::addColumn<qint64>("restedAt"); // when Off
    const auto row = [](const char* name, bool ready, const char* when, bool starts,
                        qint64 pausedAt, TState state, int plays, int pauses, qint64 restedAt) {
        QTest::newRow(name) << ready << QString::fromLatin1(when) << starts << pausedAt
                            << int(state) << plays << pauses << restedAt;
    };
    row("plays", true, "never", true, 0, TState::Playing, 1, 0, -1);
    row("does not start", true, "never", false, 0, TState::Failed, 1, 0, -1);
    row("not built", false, "never", true, 0, TState::Failed, 0, 0, -1);
    row("called off before it began", true, "before", true, 0, TState::Off, 0, 0, -1);
    row("called off while starting", true, "during", true, 1234, TState::Off, 1, 1, 1234);
    row("called off, does not start", true, "during", false, 1234, TState::Failed, 1, 0, -1);
    row("called off, does not pause", true, "during", true, -1, TState::Failed, 1, 1, -1);
    row("called off once it played", true, "after", true, 0, TState::Playing, 1, 0, -1);
}

void TestPendingPlay::callOff() {
    QFETCH(bool, ready);
    QFETCH(QString, when);
    QFETCH(bool, starts);
    QFETCH(qint64, pausedAt);
    QFETCH(int, state);
    QFETCH(int, plays);
    QFETCH(int, pauses);
    QFETCH(qint64, restedAt);

    TPendingPlay pending;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int played = 0;
    int paused = 0;
    const auto play = [&] {
        ++played;
        if (when == QLatin1String("during")) {
            entered.set_value();
            released.wait(); // the owner calls off meanwhile
        }
        return starts;
    };
    const auto pause = [&] {
        ++paused;
        return std::int64_t(pausedAt);
    };

    if (when == QLatin1String("before"))
        QCOMPARE(int(pending.CallOff(In(0))), int(TState::Off));
    const auto began = TPendingPlay::TSteady::now();
    std::thread job([&] { pending.Run(ready, play, pause); });
    if (when == QLatin1String("during")) {
        entered.get_future().wait();
        // The owner does not wait for the job beyond its deadline.
        QCOMPARE(int(pending.CallOff(In(20))), int(TState::CallingOff));
        release.set_value();
    }
    const TState outcome = pending.Await(In(5000));
    job.join();
    const auto ended = TPendingPlay::TSteady::now();
    if (when == QLatin1String("after"))
        QCOMPARE(int(pending.CallOff(In(0))), int(TState::Playing));

    QCOMPARE(int(outcome), state);
    QCOMPARE(int(pending.State()), state);
    QCOMPARE(played, plays);
    QCOMPARE(paused, pauses);
    if (outcome == TState::Off)
        QCOMPARE(qint64(pending.RestedAt()), restedAt);
    if (outcome == TState::Playing)
        QVERIFY(pending.PlayingSince() >= began && pending.PlayingSince() <= ended);
}

QTEST_GUILESS_MAIN(TestPendingPlay)
#include "test_pendingplay.moc"
