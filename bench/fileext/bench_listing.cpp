// Times the listing of a folder with 100000 entries and the measuring of its
// files. Usage: bench_fileext_listing [entries] [runs]

#include "FileExt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes its samples by value, so sorting leaves the caller's order alone. With an even count the
// upper of the two middle values is returned: 1, 2, 3, 4 gives 3. There must be at least one
// sample.
double MedianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <typename F> double Time(int runs, F&& work) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return MedianMs(samples);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and the lower bound turns that into 1, so there is
    // at least one entry and, with the same bound on runs, a sample for the median.
    const int entries = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // Mostly audio files, one in a hundred a subfolder, one in a hundred a
    // symlink to a file (links cost a stat each).
    int files = 0, folders = 0, links = 0;
    for (int i = 0; i < entries; ++i) {
        // 7919 shares no factor with the default 100000, so each number comes up once but out of
        // order: i = 13 gives 102947 % 100000 = 2947.
        const QByteArray name = folder + "Titel " + QByteArray::number(i * 7919 % entries);
        if (i % 100 == 1) {
            ::mkdir(name.constData(), 0755);
            ++folders;
        } else if (i % 100 == 2) {
            // The relative target resolves inside the folder itself, where i = 0 has already had
            // its turn as Titel 0.mp3.
            if (::symlink("Titel 0.mp3", (name + ".mp3").constData()) == 0)
                ++links;
        } else {
            const int fd =
                ::open((name + ".mp3").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
            ++files;
        }
    }
    std::printf("folder: %d files, %d folders, %d links; median of %d runs\n", files, folders,
                links, runs);

    qsizetype listed = 0;
    const double filesMs =
        Time(runs, [&] { listed = GetFiles(folder).value_or(QByteArrayList()).size(); });
    std::printf("GetFiles       %9.1f ms  (%lld names)\n", filesMs, qlonglong(listed));
    const double foldersMs =
        Time(runs, [&] { listed = GetSubFolders(folder).value_or(QByteArrayList()).size(); });
    std::printf("GetSubFolders  %9.1f ms  (%lld names)\n", foldersMs, qlonglong(listed));

    // Listed once outside the timed runs, so that only the probing is measured.
    const QByteArrayList names = GetFiles(folder).value_or(QByteArrayList());
    qint64 total = 0;
    const double probeMs = Time(runs, [&] {
        total = 0;
        for (const QByteArray& name : names)
            total += ProbeFileSize(folder + name) >= 0;
    });
    // 196 ms over 98000 files would be 196 * 1000 / 98000 = 2.00 us each; the lower bound of 1
    // keeps an empty list from dividing by zero.
    std::printf("ProbeFileSize  %9.1f ms  for %lld files (%.2f us each)\n", probeMs,
                qlonglong(names.size()),
                probeMs * 1000 / double(std::max<qsizetype>(1, names.size())));

    const double textMs = Time(runs, [&] {
        for (qint64 count = 0; count < 1000000; ++count)
            total += SizeToText(count * 4099).size();
    });
    std::printf("SizeToText     %9.1f ms  for 1000000 texts\n", textMs);
    return 0;
}
