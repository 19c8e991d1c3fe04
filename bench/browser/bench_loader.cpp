// The deferred loader over a real folder: the time from the selection to the
// last size and length, and the longest the window waits between two pumps
// (its answer time while the loader runs).
//
//   QT_QPA_PLATFORM=offscreen build/bench/browser/bench_browser_loader <folder>...
//   bench/browser/run_loader.sh     (makes 1000 WAV + MP3 and 1000 MIDI files)

#include "Application.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidget>

#include <cstdio>

namespace {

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
        clock.start();
        Form1->TreeView->setCurrentItem(node);
        const double ms = clock.nsecsElapsed() / 1e6;
        int lengths = 0, broken = 0;
        for (int i = 0; i < Form1->FileView->Count(); ++i) {
            const TListItemInfo* entry = Form1->FileView->Item(i)->Data();
            lengths += entry->Length >= 0;
            broken += entry->Broken;
        }
        std::printf("%s: %d entries (%d lengths, %d broken) loaded in %.0f ms; longest wait "
                    "between two pumps %.1f ms\n",
                    argv[a], Form1->FileView->Count(), lengths, broken, ms, gaps.Longest / 1e6);
    }
    delete Form1;
    return 0;
}
