/*
 * Makes wave files whose samples are numbered, keeps a sound server and a bus running while they
 * are played, and works out from recordings what was heard. The Tones table ties both ends
 * together: WriteProgramFiles stamps the files from it, and Analyse recognises them by the same
 * stamps, so recordings must be analysed with the table their files were written from.
 * AnalyseProgramRuns feeds one recording after another to Analyse, which gathers its counts and
 * gaps in a shared TTotals, and prints the sums at the end.
 */
#include "ProgramRun.h"

#include "MediaFixture.h"
#include "SoundServer.h"
#include "StampRuns.h"
#include "desktop/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <pthread.h>

namespace {

constexpr int Rate = 44100;

// Base is the stamp of the first sample, and each of the Frames samples counts one higher. Both
// are plain ints; the wrap to 16 bits comes where a stamp is written or compared.
struct TTone {
    char Name;
    int Base;
    int Frames;
};

// Played in name order; their stamps overlap, but no two files begin or end
// at the same stamp, so a run's first or last stamp names its file.
const TTone Tones[] = {
    {'a', 1, 2 * Rate}, {'b', 20001, 2 * Rate}, {'c', 40001, 2 * Rate}, {'d', 10001, Rate}};
constexpr char Repeated = 'd';

// The cast wraps as StampedWave does: c begins at 40001, which is heard as -25535.
const TTone* StartsAt(int stamp) {
    for (const TTone& t : Tones)
        if (qint16(t.Base) == stamp)
            return &t;
    return nullptr;
}

// Wraps likewise: a ends at 1 + 88200 - 1 = 88200, which is stamp 22664.
const TTone* EndsAt(int stamp) {
    for (const TTone& t : Tones)
        if (qint16(t.Base + t.Frames - 1) == stamp)
            return &t;
    return nullptr;
}

// Summed over all recordings; the lists hold gaps in ms. Each run counts in either Starts or
// NotFromFirst, so these two add up to Runs.
struct TTotals {
    QList<double> Changes, Repeats, Breaks;
    int Runs = 0, Starts = 0, NotFromFirst = 0, NotWhole = 0, Recordings = 0, Unexpected = 0;
};

void Analyse(const QByteArray& raw, TTotals& totals) {
    const QList<TStampRun> runs = StampRuns(raw);
    std::printf("  %.2f s recorded, %lld runs of stamps\n", raw.size() / 2.0 / Rate,
                qlonglong(runs.size()));
    // The files in the order they were started; a piece that follows a
    // break goes on with the file before it, and one that begins with
    // another file's stamps starts that file, late.
    QByteArray order;
    const TTone* playing = nullptr;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const TStampRun& r = runs[i];
        const TTone* first = StartsAt(r.First);
        const TTone* last = EndsAt(r.Last);
        // A run that has lost its beginning is still known by its last stamp. With neither end
        // known tone is null, and the run prints as '?'.
        const TTone* tone = first ? first : last;
        // A run known by its end alone starts a file only if that file was not already playing;
        // otherwise it is the rest of it after a break.
        const bool starts = tone && (first || tone != playing);
        // The length is compared too, because stamps repeat after 65536 samples: a piece of a with
        // 22664 samples, from 1 to 22664, has the right first and last stamp but is not whole.
        const bool whole = first && first == last && r.Samples == first->Frames;
        const bool cutByEnd = i == runs.size() - 1 && !last;
        QByteArray gapText(17, ' ');
        if (i > 0) {
            const TStampRun& p = runs[i - 1];
            // From the end of the previous run to the start of this one, in samples, then in ms:
            // 441 samples are 10 ms.
            const double gap = (r.Start - p.Start - p.Samples) * 1000.0 / Rate;
            const char* kind = "break";
            // Needs d on both sides; the step from c to d counts as a change.
            if (starts && playing && playing->Name == Repeated && tone->Name == Repeated) {
                kind = "repeat";
                totals.Repeats << gap;
            } else if (starts) {
                kind = "change";
                totals.Changes << gap;
            } else {
                totals.Breaks << gap;
            }
            gapText = QString::asprintf("%-6s %8.1f ms", kind, gap).toLatin1();
        }
        // How many samples were never heard: at the start of a file that
        // began late, or between a piece and the one before it.
        QByteArray missing;
        // A late file is known here by its last stamp, so what is missing is its length less what
        // was heard: d with 44000 samples has lost 100. Between pieces the stamps are subtracted
        // modulo 65536, so a wrap does no harm: 32767 followed by -32758 gives 10 skipped.
        if (!first && starts)
            missing = " (its first " +
                      QByteArray::number(last == tone ? tone->Frames - r.Samples
                                                      : quint16(r.First - qint16(tone->Base))) +
                      " samples never heard)";
        else if (!first && i > 0)
            missing = " (" + QByteArray::number(quint16(r.First - runs[i - 1].Last - 1)) +
                      " samples skipped)";
        if (starts)
            order += tone->Name;
        // An unrecognised piece leaves playing as it was, so a later piece can still be matched to
        // that file.
        if (tone)
            playing = tone;
        std::printf("  %s  %c at %7.3f s, %6lld samples%s%s%s\n", gapText.constData(),
                    tone ? tone->Name : '?', r.Start / double(Rate), qlonglong(r.Samples),
                    first ? "" : ", NOT FROM ITS FIRST SAMPLE", missing.constData(),
                    whole      ? ""
                    : cutByEnd ? " (cut by the program's end)"
                               : ", NOT WHOLE");
        ++totals.Runs;
        totals.Starts += first ? 1 : 0;
        totals.NotFromFirst += first ? 0 : 1;
        totals.NotWhole += whole || cutByEnd ? 0 : 1;
    }
    // a, b, c once each in order, then the repeated file only.
    qsizetype at = 0;
    // at moves on only when the next letter fits, so it reaches 3 only if order begins with abc;
    // "acb" stops at 2.
    for (char expected : {'a', 'b', 'c'})
        if (at < order.size() && order[at] == expected)
            ++at;
    // More than four letters means that d was started at least twice: "abcdd" passes, "abcd" does
    // not.
    const bool expected =
        at == 3 && order.size() > 4 && order.mid(3) == QByteArray(order.size() - 3, Repeated);
    if (!expected)
        ++totals.Unexpected;
    std::printf("  order heard: %s%s\n", order.constData(),
                expected ? "" : " (NOT a b c and then d repeated)");
}

} // namespace

// Sorts its own copy. With an even count the median is the upper of the two middle values.
void PrintSpread(const char* name, QList<double> values) {
    if (values.isEmpty())
        return;
    std::sort(values.begin(), values.end());
    std::printf("%s: min / median / max %.1f / %.1f / %.1f ms (%lld)\n", name, values.first(),
                values[values.size() / 2], values.last(), qlonglong(values.size()));
}

QByteArray StampedWave(int base, int frames) {
    Fixtures::TWave wave;
    wave.Channels = 1;
    wave.Frames = frames;
    QByteArray bytes = Fixtures::WaveBytes(wave);
    // Counted back from the end of the file, as the samples come last, so the length of the header
    // need not be known. Each mono sample takes 2 bytes.
    char* data = bytes.data() + bytes.size() - 2 * qsizetype(frames);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian(qint16(base + i), data + 2 * qsizetype(i));
    return bytes;
}

int WriteProgramFiles(const QString& dir) {
    for (const TTone& t : Tones) {
        const QByteArray path = QFile::encodeName(dir) + '/' + t.Name + ".wav";
        if (!Fixtures::WriteFile(path, StampedWave(t.Base, t.Frames))) {
            std::fprintf(stderr, "cannot write %s\n", path.constData());
            return 1;
        }
    }
    return 0;
}

int ServeProgram(const QString& dir) {
    // server and bus are locals that must live through the wait below; an early return also ends
    // whichever was already made.
    TSoundServer server(TSoundServer::FromEnvironment(), dir + QStringLiteral("/sound"));
    if (!server.Error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.Error));
        return 1;
    }
    server.UseInThisProcess();
    TPrivateBus bus;
    if (bus.Address.isEmpty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    // The servers were started before the signals are held back here, so
    // they still take their own; ours end the wait and let both be stopped.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, s);
    // sigwait needs its signals blocked. Unblocked, one that came before the wait would end the
    // process by default, and no destructor would run.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::printf("SOUND_SERVER='%s'\nPULSE_SERVER='%s'\nPULSE_CLIENTCONFIG='%s'\n"
                "DBUS_SESSION_BUS_ADDRESS='%s'\n",
                qPrintable(TSoundServer::Name(server.Kind)), qPrintable(server.Address),
                qgetenv("PULSE_CLIENTCONFIG").constData(), qPrintable(bus.Address));
    // Into a pipe or a file stdout is buffered in full, and the process now sleeps in sigwait:
    // without the flush a reader would wait for these lines until the end.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}

// A recording that cannot be opened ends the analysis with 1, before the totals are printed; those
// ahead of it have been reported by then.
int AnalyseProgramRuns(const QStringList& recordings) {
    TTotals totals;
    for (const QString& path : recordings) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        // Each recording in a folder named after its run.
        std::printf("%s\n", qPrintable(QFileInfo(path).dir().dirName()));
        Analyse(file.readAll(), totals);
        ++totals.Recordings;
    }
    std::printf("over %d recordings: %d runs of stamps, %d from a file's first sample, %d not, "
                "%d not whole; %d recordings not in the expected order\n",
                totals.Recordings, totals.Runs, totals.Starts, totals.NotFromFirst, totals.NotWhole,
                totals.Unexpected);
    PrintSpread("silence at a track change", totals.Changes);
    PrintSpread("silence at a repeat", totals.Repeats);
    PrintSpread("silence inside a track", totals.Breaks);
    return 0;
}
