// How long a folder of 10 000 audio files takes from its selection in the
// tree to a painted list (titles, paths and icons; sizes and lengths come
// later). Prints the median and the spread of several selections.
//
//   QT_QPA_PLATFORM=offscreen build/bench/browser/bench_browser_listing [count]

#include "Application.h"
#include "TreeNodeInfo.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Notes the first paint of the list's viewport while armed.
class TPaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && Armed && Painted < 0)
            Painted = Clock.nsecsElapsed();
        return false;
    }
    bool Armed = false;
    qint64 Painted = -1;
    QElapsedTimer Clock;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const char* extensions[] = {".mp3", ".wav", ".mid", ".MP3", ".midi"};
    for (int i = 0; i < count; ++i) {
        const QByteArray name =
            root + "Titel " + QByteArray::number(i).rightJustified(5, '0') + extensions[i % 5];
        ::close(::open(name.constData(), O_WRONLY | O_CREAT, 0644));
    }

    Application::SetMessageBoxHook([](const QString&, const QString&, QMessageBox::Icon) {});
    Form1 = new TForm1;
    Form1->setWindowFlag(Qt::FramelessWindowHint, false);
    Form1->setWindowOpacity(1.0);
    Form1->resize(DesignedClientWidth, 800);
    Form1->show();
    QApplication::processEvents();

    auto* folder = new TTreeNode;
    auto info = std::make_unique<TTreeNodeInfo>();
    info->Kind = nkFolder;
    info->Path = root;
    folder->SetData(std::move(info));
    folder->setText(0, QStringLiteral("Bench"));
    Form1->TreeView->addTopLevelItem(folder);

    TPaintWatch watch;
    Form1->FileView->viewport()->installEventFilter(&watch);
    std::vector<double> ms;
    for (int run = 0; run < 7; ++run) {
        Form1->TreeView->setCurrentItem(Form1->TreeView->topLevelItem(0));
        QApplication::processEvents();
        watch.Painted = -1;
        watch.Armed = true;
        watch.Clock.start();
        Form1->TreeView->setCurrentItem(folder);
        // Without a loader that pumps, the paint comes right after the selection.
        if (watch.Painted < 0)
            Form1->FileView->viewport()->repaint();
        watch.Armed = false;
        if (Form1->FileView->Count() != count) {
            std::fprintf(stderr, "listed %d of %d\n", Form1->FileView->Count(), count);
            return 1;
        }
        ms.push_back(watch.Painted / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("selection to painted list, %d audio files: median %.1f ms (min %.1f, max %.1f, "
                "%zu runs)\n",
                count, ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    delete Form1;
    return 0;
}
