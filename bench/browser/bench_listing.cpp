// A folder of audio files from its selection in the tree to the painted list
// (titles, paths and icons; sizes and lengths come later): wall time, CPU
// time of the process and its peak memory above the empty window.
//
//   QT_QPA_PLATFORM=offscreen build/bench/browser/bench_browser_listing [count...] [-runs N]
//
// Counts default to 10000 and 100000, runs to 5 per count. Before each
// selection the list is emptied, the freed heap handed back to the system and
// the peak resident size reset (/proc/self/clear_refs), so every run's peak
// is its own. The loader is stopped once the list has been painted.

#include "Application.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// CPU time of the process (user and system, all threads) in ms.
double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A "VmRSS" or "VmHWM" line of /proc/self/status, in KB; -1 if not there.
long StatusKb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kb = std::atol(line + length + 1);
            break;
        }
    std::fclose(status);
    return kb;
}

// Resets the peak resident size to the current one; false where the kernel
// does not allow it.
bool ResetPeak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// Takes the clocks at the first paint of the list's viewport while armed, and
// stops the loader that the selection has started.
class TPaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && Armed && PaintedNs < 0) {
            PaintedNs = Clock.nsecsElapsed();
            PaintedCpuMs = CpuMs();
            PeakKb = StatusKb("VmHWM");
            StopLoading = true;
        }
        return false;
    }
    bool Armed = false;
    qint64 PaintedNs = -1;
    double PaintedCpuMs = 0;
    long PeakKb = -1;
    QElapsedTimer Clock;
};

struct TRun {
    double WallMs;
    double CpuMs;
    double PeakMb; // above the empty window
};

double Median(std::vector<TRun>& runs, double TRun::*field) {
    std::sort(runs.begin(), runs.end(),
              [field](const TRun& a, const TRun& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
}

double Max(const std::vector<TRun>& runs, double TRun::*field) {
    double most = 0;
    for (const TRun& run : runs)
        most = std::max(most, run.*field);
    return most;
}

// A folder of count empty audio files of the five listed extensions.
QByteArray MakeFolder(const QTemporaryDir& dir, int count) {
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const char* extensions[] = {".mp3", ".wav", ".mid", ".MP3", ".midi"};
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            root + "Titel " + QByteArray::number(i).rightJustified(6, '0') + extensions[i % 5];
        ::close(::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    return root;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<int> counts;
    int runs = 5;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "-runs") == 0 && a + 1 < argc)
            runs = std::max(1, std::atoi(argv[++a]));
        else
            counts.push_back(std::max(1, std::atoi(argv[a])));
    }
    if (counts.empty())
        counts = {10000, 100000};

    Application::SetMessageBoxHook([](const QString&, const QString&, QMessageBox::Icon) {});
    Form1 = new TForm1;
    Form1->setWindowFlag(Qt::FramelessWindowHint, false);
    Form1->setWindowOpacity(1.0);
    Form1->resize(DesignedClientWidth, 800);
    Form1->show();
    QTreeWidgetItem* computer = Form1->TreeView->topLevelItem(0);
    Form1->TreeView->setCurrentItem(computer);
    QApplication::processEvents();
    ::malloc_trim(0);
    const long emptyKb = StatusKb("VmRSS");
    std::printf("empty window: %.1f MB resident\n", emptyKb / 1024.0);

    TPaintWatch watch;
    Form1->FileView->viewport()->installEventFilter(&watch);
    for (const int count : counts) {
        QTemporaryDir dir;
        auto* folder = new TTreeNode;
        auto info = std::make_unique<TTreeNodeInfo>();
        info->Kind = nkFolder;
        info->Path = MakeFolder(dir, count);
        folder->SetData(std::move(info));
        folder->setText(0, QStringLiteral("Bench"));
        Form1->TreeView->addTopLevelItem(folder);

        std::vector<TRun> samples;
        for (int run = 0; run < runs; ++run) {
            Form1->TreeView->setCurrentItem(computer);
            QApplication::processEvents();
            ::malloc_trim(0);
            const bool peakReset = ResetPeak();
            watch.PaintedNs = -1;
            watch.PeakKb = -1;
            watch.Armed = true;
            const double cpuStart = CpuMs();
            watch.Clock.start();
            Form1->TreeView->setCurrentItem(folder);
            // Should nothing have pumped, the paint comes right after the selection.
            if (watch.PaintedNs < 0)
                Form1->FileView->viewport()->repaint();
            watch.Armed = false;
            if (Form1->FileView->Count() != count) {
                std::fprintf(stderr, "listed %d of %d\n", Form1->FileView->Count(), count);
                return 1;
            }
            samples.push_back({watch.PaintedNs / 1e6, watch.PaintedCpuMs - cpuStart,
                               peakReset ? (watch.PeakKb - emptyKb) / 1024.0 : -1});
        }
        const double peakMax = Max(samples, &TRun::PeakMb);
        std::printf("%6d audio files, selection to painted list (median of %d runs): "
                    "wall %.1f ms (max %.1f), CPU %.1f ms (max %.1f), peak +%.1f MB (max +%.1f)\n",
                    count, runs, Median(samples, &TRun::WallMs), Max(samples, &TRun::WallMs),
                    Median(samples, &TRun::CpuMs), Max(samples, &TRun::CpuMs),
                    Median(samples, &TRun::PeakMb), peakMax);
        Form1->TreeView->setCurrentItem(computer);
        QApplication::processEvents();
        delete folder;
    }
    delete Form1;
    return 0;
}
