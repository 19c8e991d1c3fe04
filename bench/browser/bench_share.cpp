// A folder on a slow share, listed by the window: the tests' share with a
// folder of 2,000 entries (by default) whose every call answers after 20 ms,
// and no entry type given by the directory read. Prints the time from the
// selection of the folder's node until its listing is over and until its
// list is shown, how long input waited while it was listed (see
// InputWatch.h), and the time that
// find DIR -maxdepth 1 -printf '%y %s\n' takes over the same folder in the
// same run.
//
//   bench/browser/run_share.sh [entries] [delay-ms]

#include "Application.h"
#include "FileExt.h"
#include "InputWatch.h"
#include "ShareFixture.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int delayMs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
    TShareFixture share(entries, delayMs);
    if (!share.Error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(share.Error));
        return 1;
    }
    Application::SetMessageBoxHook([](const QString&, const QString&, QMessageBox::Icon) {});
    Form1 = new TForm1;
    Form1->show();
    QApplication::processEvents();
    auto* inputTarget = new QWidget(Form1);
    inputTarget->setGeometry(0, 0, 1, 1);
    TInputWatch input(inputTarget);
    // The listing is over when it tells its end to the busy hook (it has
    // more than 100 entries): input that waits after that waits for the
    // list being built, which bench_browser_listing measures.
    static QElapsedTimer clock;
    static double listedMs = -1;
    static TInputWatch* watch = &input;
    SetListingBusyHook([](bool busy) {
        if (!busy && listedMs < 0) {
            listedMs = clock.nsecsElapsed() / 1e6;
            watch->Stop();
        }
    });

    auto* node = new TTreeNode;
    auto info = std::make_unique<TTreeNodeInfo>();
    info->Kind = nkFolder;
    info->Path = share.Slow();
    node->SetData(std::move(info));
    Form1->TreeView->addTopLevelItem(node);
    Form1->TreeView->setCurrentItem(Form1->TreeView->topLevelItem(0));
    QApplication::processEvents();

    // The same input while the window idles, for comparison: on a busy
    // machine the window's thread is not always given the processor.
    input.Start();
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    input.Stop();
    const std::vector<qint64> idleWaits = input.Waits();

    // The list is shown once the loader pumps for the first time; then the
    // loader is stopped by selecting the play queue.
    double shownMs = -1;
    int shownEntries = 0;
    QTimer shown;
    shown.setInterval(0);
    QObject::connect(&shown, &QTimer::timeout, [&] {
        if (shownMs < 0 && Form1->FileView->Count() > 0) {
            shownMs = clock.nsecsElapsed() / 1e6;
            shownEntries = Form1->FileView->Count();
            shown.stop();
            Form1->TreeView->setCurrentItem(Form1->TreeView->topLevelItem(1));
        }
    });
    shown.start();
    input.Start();
    clock.start();
    Form1->TreeView->setCurrentItem(node);
    input.Stop();
    const std::vector<qint64> waits = input.Waits();

    QElapsedTimer findClock;
    findClock.start();
    QProcess find;
    find.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    find.start(QStringLiteral("find"), {QString::fromLocal8Bit(share.Slow()),
                                        QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                        QStringLiteral("-printf"), QStringLiteral("%y %s\\n")});
    find.waitForFinished(-1);
    const double findMs = findClock.nsecsElapsed() / 1e6;
    const int findLines = int(find.readAllStandardOutput().count('\n'));

    std::printf("%d entries at %d ms per call: listed in %.0f ms, %d audio files shown after "
                "%.0f ms\n  input waited while listing: %zu events, median %.1f ms, 99%% %.1f "
                "ms, longest %.1f ms%s\n"
                "  input waited while the window idled for 3 s: longest %.1f ms, 99%% %.1f ms\n"
                "find -maxdepth 1 -printf '%%y %%s\\n': %d lines in %.0f ms%s\n",
                entries, delayMs, listedMs, shownEntries, shownMs, waits.size(),
                Percentile(waits, 0.5), Percentile(waits, 0.99), Percentile(waits, 1.0),
                Percentile(waits, 1.0) < 50 ? " (goal: under 50 ms)" : " (goal 50 ms missed)",
                Percentile(idleWaits, 1.0), Percentile(idleWaits, 0.99), findLines, findMs,
                listedMs <= findMs ? " (goal: the listing no slower)" : " (goal missed)");
    delete Form1;
    return 0;
}
