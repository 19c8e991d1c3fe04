// The deferred loader over real folders: the time from the selection to the
// last size and length, and from the list shown to the last, the CPU time of
// the whole process (all its threads) from the selection to the last, the
// longest the window goes between two passes of its event loop, and how long
// input waits: a thread posts a key press and a mouse move every 5 ms to a
// widget of the window, and the time from posting to delivery is taken for
// the input posted after the list is shown.
//
//   QT_QPA_PLATFORM=offscreen build/bench/browser/bench_browser_loader <folder>...
//   bench/browser/run_loader.sh     (makes the folders with the probe benchmark)
//   bench/browser/run_loader_100k.sh  (100 000 hard links to one short WAV file,
//                                      beside audacious adding the same folder)

#include "Application.h"
#include "InputWatch.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

// CPU time of the whole process so far, in s.
double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The gaps between two consecutive passes of the event loop.
class TGapWatch : public QObject {
public:
    TGapWatch() { startTimer(0); }
    void Reset() {
        FClock.start();
        FLast = 0;
        Longest = 0;
    }
    qint64 Longest = 0;

protected:
    void timerEvent(QTimerEvent*) override {
        const qint64 now = FClock.nsecsElapsed();
        Longest = std::max(Longest, now - FLast);
        // SONELLO_BENCH_GAPS=1 tells where the loader was at a long gap.
        if (now - FLast > 50000000 && qEnvironmentVariableIsSet("SONELLO_BENCH_GAPS")) {
            int sizes = 0, lengths = 0;
            for (int i = 0; i < Form1->FileView->Count(); ++i) {
                sizes += Form1->FileView->Item(i)->Data()->Size != -1;
                lengths += Form1->FileView->Item(i)->Data()->Length != -1;
            }
            std::printf("  gap of %.1f ms at %.0f ms: %d sizes, %d lengths\n", (now - FLast) / 1e6,
                        now / 1e6, sizes, lengths);
        }
        FLast = now;
    }

private:
    QElapsedTimer FClock;
    qint64 FLast = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_browser_loader <folder>...\n");
        return 2;
    }
    Application::SetMessageBoxHook([](const QString&, const QString&, QMessageBox::Icon) {});
    Form1 = new TForm1;
    Form1->show();
    QApplication::processEvents();
    TGapWatch gaps;
    auto* inputTarget = new QWidget(Form1);
    inputTarget->setGeometry(0, 0, 1, 1);
    TInputWatch input(inputTarget);
    for (int a = 1; a < argc; ++a) {
        QByteArray folder = QFile::encodeName(QString::fromLocal8Bit(argv[a]));
        if (!folder.endsWith('/'))
            folder += '/';
        auto* node = new TTreeNode;
        auto info = std::make_unique<TTreeNodeInfo>();
        info->Kind = nkFolder;
        info->Path = folder;
        node->SetData(std::move(info));
        Form1->TreeView->addTopLevelItem(node);

        Form1->TreeView->setCurrentItem(Form1->TreeView->topLevelItem(0));
        QApplication::processEvents();
        QElapsedTimer clock;
        gaps.Reset();
        input.Stop();
        // The list is shown once the loader pumps for the first time.
        double shownMs = -1;
        auto* shown = new QTimer;
        shown->setInterval(0);
        QObject::connect(shown, &QTimer::timeout, [&] {
            if (shownMs < 0 && Form1->FileView->Count() > 0) {
                shownMs = clock.nsecsElapsed() / 1e6;
                gaps.Reset();
                input.Start();
                shown->stop();
            }
        });
        shown->start();
        const double cpuBefore = ProcessCpuSeconds();
        clock.start();
        Form1->TreeView->setCurrentItem(node);
        const double ms = clock.nsecsElapsed() / 1e6;
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        input.Stop();
        delete shown;
        int lengths = 0, broken = 0;
        for (int i = 0; i < Form1->FileView->Count(); ++i) {
            const TListItemInfo* entry = Form1->FileView->Item(i)->Data();
            lengths += entry->Length >= 0;
            broken += entry->Broken;
        }
        const std::vector<qint64> waits = input.Waits();
        std::printf("%s: %d entries (%d lengths, %d broken) shown after %.0f ms, loaded in %.0f "
                    "ms (%.0f ms after it was shown), %.2f s of CPU\n  longest gap between two "
                    "passes of the event loop %.1f ms; input waited: %zu events, median %.1f "
                    "ms, 99%% %.1f ms, longest %.1f ms%s\n",
                    argv[a], Form1->FileView->Count(), lengths, broken, shownMs, ms,
                    ms - shownMs, cpu, gaps.Longest / 1e6, waits.size(), Percentile(waits, 0.5),
                    Percentile(waits, 0.99), Percentile(waits, 1.0),
                    Percentile(waits, 1.0) < 50 ? " (goal: under 50 ms)" : " (goal 50 ms missed)");
    }
    delete Form1;
    return 0;
}
