// The phases of an open track, driven by the events a pipeline reports, the
// way they come in the track's life: each run starts from a file just
// opened and checks, at every step, the phase it leads to and what the
// pipeline is told to do; at the end, the mode that the player reports.

#include "TrackPhase.h"

#include <QTest>

#include <vector>

namespace {

using E = TTrackEvent;
using P = TPhase;
using namespace TrackAction;

// One step of a run: the event fed in and all that must come of it. With the defaults, a row of
// two values says that the event is legal and asks nothing of the pipeline, so an unexpected
// action fails it just as a missing one does.
struct TExpect {
    E Event;
    // The phase after the event. The phase it is met in is the one the row before led to, so rows
    // cannot be reordered.
    P Phase;
    // Action bits or-ed together and compared as a whole: RestAtEnd | Tell fails when Drain comes
    // as well.
    std::uint16_t Actions = None;
    // In the runs below, a refused event leaves the phase as it was and asks for no action.
    bool Illegal = false;
};
using TRun = std::vector<TExpect>;

// Shared beginnings.
const TRun Plays = {
    {E::Play, P::Resting},
    {E::Start, P::Resting, StartPipeline},
    {E::PlayStarted, P::Playing},
};
// Played to its end with nothing behind it: the output plays out.
const TRun PlaysToItsEnd = {
    {E::Play, P::Resting},
    {E::Start, P::Resting, StartPipeline},
    {E::PlayStarted, P::Playing},
    {E::EndOfStream, P::EndSeen},
    {E::EndOfStream, P::EndSeen},
    {E::Read, P::EndSeen},
    {E::End, P::Draining, RestAtEnd | Tell | Drain},
};
// Played to its end with the next file queued behind: that one plays on.
const TRun PlaysIntoFollower = {
    {E::Play, P::Resting},
    {E::Start, P::Resting, StartPipeline},
    {E::PlayStarted, P::Playing},
    {E::NextHeard, P::FollowerHeard},
    {E::NextHeard, P::FollowerHeard},
    {E::EndOfStream, P::FollowerHeard}, // the follower's own end, later
    {E::EndIntoFollower, P::CarryingOn, RestAtEnd | Tell},
    {E::Read, P::CarryingOn},
};

// Takes the beginning by value, so the shared constants stay unchanged for the rows that follow.
TRun Then(TRun run, const TRun& more) {
    run.insert(run.end(), more.begin(), more.end());
    return run;
}

// Serves the failure message only. A mode other than playing or paused reads "stopped" here, while
// the check itself compares the modes.
const char* ModeName(TMPModes mode) {
    return mode == mpPlaying ? "playing" : mode == mpPaused ? "paused" : "stopped";
}

} // namespace

// Lets a whole run travel as one column of the test data. The macro must stand outside any
// namespace, hence here and not beside TRun.
Q_DECLARE_METATYPE(TRun)

class TestTrackPhase : public QObject {
    Q_OBJECT

private slots:
    void everyPhaseMeetsEveryEventOnce();
    void runs_data();
    void runs();
};

// A row missing or doubled would leave a combination to chance.
void TestTrackPhase::everyPhaseMeetsEveryEventOnce() {
    // Counts up through both enums by casting, which relies on their values running from 0 without
    // gaps. The first pair with a count other than 1 ends the test and is named in the message.
    for (int p = 0; p < PhaseCount; ++p)
        for (int e = 0; e < TrackEventCount; ++e)
            QVERIFY2(
                TTrackPhase::RowsFor(TPhase(p), TTrackEvent(e)) == 1,
                qPrintable(QStringLiteral("%1 x %2: %3 rows")
                               .arg(TTrackPhase::Name(TPhase(p)), TTrackPhase::Name(TTrackEvent(e)))
                               .arg(TTrackPhase::RowsFor(TPhase(p), TTrackEvent(e)))));
}

void TestTrackPhase::runs_data() {
    QTest::addColumn<TRun>("run");
    // Kept as an int, so that the mode needs no metatype of its own; runs() casts it back.
    QTest::addColumn<int>("mode"); // reported at the end

    // Play and StartAtEnd ask for nothing, both while the output drains and after it; only
    // DrainOver brings the Halt.
    QTest::newRow("natural end, played out, Play at the end plays nothing")
        << Then(PlaysToItsEnd,
                {
                    {E::Read, P::Draining},
                    {E::Play, P::Draining},
                    {E::StartAtEnd, P::Draining},
                    {E::DrainOver, P::Resting, Halt},
                    {E::Play, P::Resting},
                    {E::StartAtEnd, P::Resting},
                })
        << int(mpStopped);
    // While draining, a seek only notes the target (no SeekPipeline), so the next Start must ask
    // for RestartPipeline instead of StartPipeline.
    QTest::newRow("natural end, then the poll's seek to 0 and Play start anew")
        << Then(PlaysToItsEnd,
                {
                    {E::Seek, P::DrainingRewound, RestAtTarget},
                    {E::Play, P::DrainingRewound},
                    {E::Start, P::Resting, RestartPipeline},
                    {E::PlayStarted, P::Playing},
                })
        << int(mpPlaying);
    // Stop does not cut the draining short. DrainOver leads to Rewound here, not to Resting, which
    // keeps the pending restart; a second seek just moves the target.
    QTest::newRow("rewound after the output played out, started at the next Play")
        << Then(PlaysToItsEnd,
                {
                    {E::Stop, P::Draining},
                    {E::Seek, P::DrainingRewound, RestAtTarget},
                    {E::DrainOver, P::Rewound, Halt},
                    {E::Seek, P::Rewound, RestAtTarget},
                    {E::Read, P::Rewound},
                    {E::Play, P::Rewound},
                    {E::Start, P::Resting, RestartPipeline},
                    {E::PlayStarted, P::Playing},
                })
        << int(mpPlaying);
    // The same two events as above in the other order: once DrainOver has led to Resting, the seek
    // asks for SeekPipeline and leaves no restart pending.
    QTest::newRow("played out, a seek goes to the pipeline again")
        << Then(PlaysToItsEnd,
                {
                    {E::DrainOver, P::Resting, Halt},
                    {E::Seek, P::Resting, SeekPipeline},
                })
        << int(mpStopped);
    // The pause changes the reported mode but asks for no PausePipeline, and the mode is still
    // paused after the Halt.
    QTest::newRow("paused right after the end: the output still plays out")
        << Then(PlaysToItsEnd,
                {
                    {E::Pause, P::Draining},
                    {E::DrainOver, P::Resting, Halt},
                })
        << int(mpPaused);
    // Differs from the run above in the mode: after Play and StartAtEnd the pause is gone, though
    // neither event moves the phase.
    QTest::newRow("paused at the end, Play plays nothing and stops")
        << Then(PlaysToItsEnd,
                {
                    {E::Pause, P::Draining},
                    {E::Play, P::Draining},
                    {E::StartAtEnd, P::Draining},
                })
        << int(mpStopped);
    // Resuming takes the ordinary StartPipeline. End is also accepted straight from Playing, with
    // no EndOfStream before it.
    QTest::newRow("paused near the end, resumed, ends")
        << Then(Plays,
                {
                    {E::Pause, P::Resting, PausePipeline},
                    {E::Read, P::Resting},
                    {E::Play, P::Resting},
                    {E::Start, P::Resting, StartPipeline},
                    {E::PlayStarted, P::Playing},
                    {E::End, P::Draining, RestAtEnd | Tell | Drain},
                })
        << int(mpStopped);
    // Pausing leaves EndSeen for Resting, so neither RestAtEnd nor Tell is asked for in this run.
    QTest::newRow("paused with its end already reported: the end waits")
        << Then(Plays,
                {
                    {E::EndOfStream, P::EndSeen},
                    {E::Pause, P::Resting, PausePipeline},
                })
        << int(mpPaused);

    // The chain without a gap: Advance comes with TakeOver, then Play asks for PlayOn. No Start,
    // Halt or GiveUp may appear in between, as any of them would break the sound that runs on.
    QTest::newRow("follower plays on and is taken: no gap")
        << Then(PlaysIntoFollower,
                {
                    {E::SeekCarried, P::CarriedRested, RestAtTarget},
                    {E::TakeOver, P::Ahead, Advance},
                    {E::Play, P::Playing, PlayOn},
                })
        << int(mpPlaying);
    // TakeOver works without a SeekCarried before it. Repeated in Ahead it is legal but asks for
    // nothing, so Advance comes once for each carry-on; the last row opens the next round.
    QTest::newRow("a file that follows itself, repeated from 0")
        << Then(PlaysIntoFollower,
                {
                    {E::TakeOver, P::Ahead, Advance},
                    {E::TakeOver, P::Ahead},
                    {E::Play, P::Playing, PlayOn},
                    {E::NextHeard, P::FollowerHeard},
                })
        << int(mpPlaying);
    // A Read in CarryingOn is harmless, as the shared beginning shows; after SeekCarried the same
    // event gives the follower up. The next Start is then an ordinary one.
    QTest::newRow("follower not taken by the next read: given up")
        << Then(PlaysIntoFollower,
                {
                    {E::SeekCarried, P::CarriedRested, RestAtTarget},
                    {E::Read, P::Resting, GiveUp},
                    {E::Close, P::Resting},
                    {E::Play, P::Resting},
                    {E::Start, P::Resting, StartPipeline},
                })
        << int(mpStopped);
    // Leave stands for the call that comes instead of Play; Ahead lasts only until one of the two
    // arrives.
    QTest::newRow("follower taken over but another call comes before Play")
        << Then(PlaysIntoFollower,
                {
                    {E::TakeOver, P::Ahead, Advance},
                    {E::Leave, P::Resting, GiveUp},
                    {E::Stop, P::Resting},
                })
        << int(mpStopped);
    // Play means PlayOn only in Ahead, after a TakeOver; straight from CarryingOn it gives up.
    QTest::newRow("Play on a carried file that nobody took gives it up")
        << Then(PlaysIntoFollower,
                {
                    {E::Play, P::Resting, GiveUp},
                    {E::StartAtEnd, P::Resting},
                })
        << int(mpStopped);
    // Here the pause asks for GiveUp, not for PausePipeline, and the player still reports paused.
    QTest::newRow("ended into the follower during a pause: nothing sounds on")
        << Then(PlaysIntoFollower,
                {
                    {E::Pause, P::Resting, GiveUp},
                    {E::Read, P::Resting},
                })
        << int(mpPaused);
    // Both actions come in one step, and no SeekPipeline with them: the target is only noted.
    QTest::newRow("ended into the follower during a seek: rests at the target")
        << Then(PlaysIntoFollower,
                {
                    {E::Seek, P::Resting, GiveUp | RestAtTarget},
                })
        << int(mpStopped);
    // Unlike Play, StartAtEnd keeps CarryingOn, so the TakeOver after it is still legal. The mode
    // stays stopped as long as no Play follows.
    QTest::newRow("ended into the follower during Play: left for the caller")
        << Then(PlaysIntoFollower,
                {
                    {E::StartAtEnd, P::CarryingOn},
                    {E::TakeOver, P::Ahead, Advance},
                })
        << int(mpStopped);
    // In FollowerHeard the kind of end decides: End drains as if no follower had been heard,
    // EndIntoFollower carries on.
    QTest::newRow("follower withdrawn after it was heard: this file's end drains")
        << Then(Plays,
                {
                    {E::NextHeard, P::FollowerHeard},
                    {E::End, P::Draining, RestAtEnd | Tell | Drain},
                    {E::DrainOver, P::Resting, Halt},
                })
        << int(mpStopped);
    // The reverse case: without a NextHeard before it, even EndIntoFollower drains. A carry-on
    // needs both.
    QTest::newRow("follower queued but never heard: the end is this file's")
        << Then(Plays,
                {
                    {E::EndIntoFollower, P::Draining, RestAtEnd | Tell | Drain},
                })
        << int(mpStopped);
    QTest::newRow("no follower may be taken over outside a carry-on")
        << Then(Plays,
                {
                    {E::TakeOver, P::Playing, None, true},
                    {E::SeekCarried, P::Playing, None, true},
                })
        << int(mpPlaying);

    // ClockWild drops the end already seen. In Mending, a second ClockWild asks for no second Mend
    // and End is ignored; a MendDone that comes again in Playing is legal. Only the End after the
    // mending counts.
    QTest::newRow("clock gone wild: mended once, no end taken meanwhile")
        << Then(Plays,
                {
                    {E::EndOfStream, P::EndSeen},
                    {E::ClockWild, P::Mending, Mend},
                    {E::ClockWild, P::Mending},
                    {E::EndOfStream, P::Mending},
                    {E::End, P::Mending},
                    {E::NextHeard, P::Mending},
                    {E::MendDone, P::Playing},
                    {E::MendDone, P::Playing},
                    {E::End, P::Draining, RestAtEnd | Tell | Drain},
                })
        << int(mpStopped);
    // MendDone leads to Playing, not back to FollowerHeard. Without the second NextHeard,
    // EndIntoFollower would drain, as in the run where the follower was never heard.
    QTest::newRow("clock gone wild after the follower was heard: heard anew")
        << Then(Plays,
                {
                    {E::NextHeard, P::FollowerHeard},
                    {E::ClockWild, P::Mending, Mend},
                    {E::MendDone, P::Playing},
                    {E::NextHeard, P::FollowerHeard},
                    {E::EndIntoFollower, P::CarryingOn, RestAtEnd | Tell},
                })
        << int(mpStopped);
    // A MendDone that comes after the pause is refused, so it cannot set the track playing again.
    QTest::newRow("paused while the output is mended")
        << Then(Plays,
                {
                    {E::ClockWild, P::Mending, Mend},
                    {E::Pause, P::Resting, PausePipeline},
                    {E::MendDone, P::Resting, None, true},
                })
        << int(mpPaused);

    // The one run that expects RestWherePlayed: the error strikes while the track is Playing, so
    // the position must be kept and the owner told.
    QTest::newRow("error while playing stops where the sound was")
        << Then(Plays,
                {
                    {E::Error, P::Resting, RestWherePlayed | Tell | GiveUp},
                    {E::Close, P::Resting},
                    {E::Play, P::Resting},
                    {E::Start, P::Resting, StartPipeline},
                })
        << int(mpStopped);
    // No Tell and no RestWherePlayed here, unlike the error while playing.
    QTest::newRow("error while paused keeps it paused")
        << Then(Plays,
                {
                    {E::Pause, P::Resting, PausePipeline},
                    {E::Error, P::Resting, GiveUp},
                })
        << int(mpPaused);
    // The end was already told when draining began, so the error adds no second Tell. The late
    // DrainOver is refused and brings no Halt.
    QTest::newRow("error while the output plays out after the end")
        << Then(PlaysToItsEnd,
                {
                    {E::Error, P::Resting, GiveUp},
                    {E::DrainOver, P::Resting, None, true},
                })
        << int(mpStopped);
    QTest::newRow("error while the follower plays on")
        << Then(PlaysIntoFollower,
                {
                    {E::Error, P::Resting, GiveUp},
                    {E::TakeOver, P::Resting, None, true},
                })
        << int(mpStopped);

    // A second Play and Start while the first is pending must not ask for StartPipeline again.
    QTest::newRow("pending Play answered late plays")
        << TRun{
               {E::Play, P::Resting},
               {E::Start, P::Resting, StartPipeline},
               {E::PlayLate, P::PlayPending},
               {E::Play, P::PlayPending},
               {E::Start, P::PlayPending},
               {E::Read, P::PlayPending},
               {E::PlayStarted, P::Playing},
           }
        << int(mpPlaying);
    // Ends before PlayStarted on purpose, since the mode is checked only after the last row.
    QTest::newRow("pending Play reported as playing")
        << TRun{
               {E::Play, P::Resting},
               {E::Start, P::Resting, StartPipeline},
               {E::PlayLate, P::PlayPending},
           }
        << int(mpPlaying);
    // A pending Play must be called off before the pause: in PlayPending, Pause is refused. After
    // the call-off nothing is running, so Pause asks for no PausePipeline.
    QTest::newRow("pending Play called off by a pause")
        << TRun{
               {E::Play, P::Resting},
               {E::Start, P::Resting, StartPipeline},
               {E::PlayLate, P::PlayPending},
               {E::Pause, P::PlayPending, None, true},
               {E::PendingCalledOff, P::Resting},
               {E::Pause, P::Resting},
           }
        << int(mpPaused);
    // PlayStarted got in first, so the pause meets Playing and does need PausePipeline.
    QTest::newRow("pending Play that began before the call-off plays on to be paused")
        << TRun{
               {E::Play, P::Resting},
               {E::Start, P::Resting, StartPipeline},
               {E::PlayLate, P::PlayPending},
               {E::PlayStarted, P::Playing},
               {E::Pause, P::Resting, PausePipeline},
           }
        << int(mpPaused);
    // A lost Play gives up without a Tell, and the seek then goes to the pipeline as usual.
    QTest::newRow("pending Play lost in the call-off of a seek")
        << TRun{
               {E::Play, P::Resting},
               {E::Start, P::Resting, StartPipeline},
               {E::PlayLate, P::PlayPending},
               {E::PendingLost, P::Resting, GiveUp},
               {E::Seek, P::Resting, SeekPipeline},
           }
        << int(mpStopped);
    // A plain Error is refused while the Play is pending; the failure has to arrive as
    // PendingFailed, which also asks for Tell.
    QTest::newRow("pending Play failed or not done in time")
        << TRun{
               {E::Play, P::Resting},
               {E::Start, P::Resting, StartPipeline},
               {E::PlayLate, P::PlayPending},
               {E::Error, P::PlayPending, None, true},
               {E::PendingFailed, P::Resting, GiveUp | Tell},
           }
        << int(mpStopped);
    QTest::newRow("failed Play leaves a paused file paused")
        << Then(Plays,
                {
                    {E::Pause, P::Resting, PausePipeline},
                    {E::Play, P::Resting},
                    {E::Start, P::Resting, StartPipeline},
                    {E::PlayFailed, P::Resting, GiveUp},
                })
        << int(mpPaused);
    // Open is legal even in the middle of a carry-on and asks for nothing, not even GiveUp.
    QTest::newRow("a new file forgets every phase")
        << Then(PlaysIntoFollower,
                {
                    {E::Open, P::Resting},
                    {E::Play, P::Resting},
                    {E::Start, P::Resting, StartPipeline},
                })
        << int(mpStopped);
}

// Feeds one machine the whole run and stops at the first row that differs, since later rows build
// on its phase. The opening Open is not counted, so "step 0" in a message is the run's first row.
void TestTrackPhase::runs() {
    QFETCH(TRun, run);
    QFETCH(int, mode);
    TTrackPhase phase;
    QCOMPARE(phase.Take(E::Open).To, P::Resting);
    QCOMPARE(phase.Mode(), mpStopped);
    int at = 0;
    for (const TExpect& expect : run) {
        // Read before Take, which moves the machine on; the message names the phase in which the
        // event was met.
        const TPhase from = phase.Phase();
        const TTrackStep step = phase.Take(expect.Event);
        const QString where = QStringLiteral("step %1: %2 in %3")
                                  .arg(at++)
                                  .arg(TTrackPhase::Name(expect.Event), TTrackPhase::Name(from));
        // The step returned and the machine's own phase must agree.
        QVERIFY2(step.To == expect.Phase && phase.Phase() == expect.Phase,
                 qPrintable(where + QStringLiteral(" led to ") + TTrackPhase::Name(step.To)));
        QVERIFY2(step.Actions == expect.Actions,
                 qPrintable(where + QStringLiteral(": actions 0x%1, expected 0x%2")
                                        .arg(step.Actions, 0, 16)
                                        .arg(expect.Actions, 0, 16)));
        QVERIFY2(step.Illegal == expect.Illegal,
                 qPrintable(where + (step.Illegal ? " was refused" : " was taken")));
    }
    // Checked once, after the last row; a mode in mid-run needs a run that ends there.
    QVERIFY2(phase.Mode() == TMPModes(mode),
             qPrintable(QStringLiteral("reports %1, expected %2")
                            .arg(ModeName(phase.Mode()), ModeName(TMPModes(mode)))));
}

QTEST_GUILESS_MAIN(TestTrackPhase)
#include "test_trackphase.moc"
