#include "ProbeAhead.h"

#include "FileExt.h"
#include "MediaLength.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

constexpr qint64 SizeNotTaken = -2;
constexpr int LengthNotTaken = INT_MIN;

QByteArrayView FolderOf(const QByteArray& path) {
    return QByteArrayView(path).first(path.lastIndexOf('/') + 1);
}

} // namespace

// What one job works on and gives: the files [From, End), their sizes
// (unless it takes the lengths only) and their lengths, each result
// written before the step that tells it.
struct TProbeAhead::TRun {
    std::shared_ptr<const std::vector<QByteArray>> Paths;
    int From = 0;
    int End = 0;
    bool Sizes = true; // false: the lengths only
    std::vector<qint64> SizeOf;
    std::vector<int> LengthOf;
    std::atomic<bool> Cancel{false};

    int Count() const { return End - From; }
    // The step that tells the result for index in pass.
    int StepOf(int index, TPass pass) const {
        const int place = index - From + 1;
        return pass == TPass::Lengths && Sizes ? Count() + place : place;
    }
    int Steps() const { return Sizes ? 2 * Count() : Count(); }
};

TProbeAhead::TProbeAhead(std::vector<QByteArray> paths)
    : FPaths(std::make_shared<const std::vector<QByteArray>>(std::move(paths))) {
    // Runs of files in one mount, by their folders: the mount table is
    // looked at only where the folder changes.
    const std::vector<QByteArray>& all = *FPaths;
    QByteArrayView folder;
    QByteArray mount;
    bool first = true;
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[i].isEmpty() || (!first && FolderOf(all[i]) == folder))
            continue;
        folder = FolderOf(all[i]);
        const QByteArray here = TFileSystemCalls::MountOf(folder.toByteArray());
        if (!first && here != mount)
            FRunEnds.push_back(i);
        mount = here;
        first = false;
    }
    FRunEnds.push_back(int(all.size()));
}

TProbeAhead::~TProbeAhead() {
    if (FRun)
        FRun->Cancel = true;
}

TProbeAhead::TRun* TProbeAhead::RunFor(int index, TPass pass) {
    if (FRun && index >= FRun->From && index < FRun->End && (pass == TPass::Lengths || FRun->Sizes))
        return FRun.get();
    if (FRun)
        FRun->Cancel = true; // the loader has gone past it
    FRun.reset();
    FTask.reset();
    const int end = *std::upper_bound(FRunEnds.begin(), FRunEnds.end(), index);
    const std::vector<QByteArray>& paths = *FPaths;
    const auto named = std::find_if(paths.begin() + index, paths.begin() + end,
                                    [](const QByteArray& path) { return !path.isEmpty(); });
    if (named == paths.begin() + end)
        return nullptr;
    auto run = std::make_shared<TRun>();
    run->Paths = FPaths;
    run->From = index;
    run->End = end;
    run->Sizes = pass == TPass::Sizes;
    run->SizeOf.assign(size_t(run->Sizes ? run->Count() : 0), SizeNotTaken);
    run->LengthOf.assign(size_t(run->Count()), LengthNotTaken);
    FTask = TFileSystemCalls::Start(*named, [run] {
        const std::vector<QByteArray>& paths = *run->Paths;
        for (int i = run->From; run->Sizes && i < run->End && !run->Cancel; ++i) {
            if (!paths[i].isEmpty())
                run->SizeOf[size_t(i - run->From)] = ProbeFileSize(paths[i]);
            TFileSystemCalls::Stepped();
        }
        for (int i = run->From; i < run->End && !run->Cancel; ++i) {
            if (!paths[i].isEmpty())
                run->LengthOf[size_t(i - run->From)] =
                    ProbeHeaderLength(paths[i]).value_or(LengthNotTaken);
            TFileSystemCalls::Stepped();
        }
    });
    if (!FTask)
        return nullptr; // its mount has a stuck call, or too many are stuck
    FRun = std::move(run);
    return FRun.get();
}

bool TProbeAhead::Await(int index, TPass pass, const TWaitPump& pump, bool* stopped, bool* stuck) {
    *stopped = false;
    *stuck = false;
    TRun* run = RunFor(index, pass);
    if (!run)
        return false;
    const int step = run->StepOf(index, pass);
    switch (
        TFileSystemCalls::WaitSteps(FTask, step, std::min(step + WakeEvery, run->Steps()), pump)) {
    case TCallEnd::Answered:
        return TFileSystemCalls::Steps(*FTask) >= step;
    case TCallEnd::Stopped:
        *stopped = true;
        return false;
    case TCallEnd::Stuck:
    case TCallEnd::Refused:
        break;
    }
    // Left to end by itself: the next file gets a job of its own, which is
    // refused while this one is stuck.
    *stuck = true;
    run->Cancel = true;
    FRun.reset();
    FTask.reset();
    return false;
}

qint64 TProbeAhead::Size(int index, const QByteArray& path, const TWaitPump& pump) {
    if (index < 0 || index >= int(FPaths->size()) || (*FPaths)[index] != path)
        return ProbeFileSize(path, pump);
    bool stopped = false, stuck = false;
    if (Await(index, TPass::Sizes, pump, &stopped, &stuck)) {
        const qint64 size = FRun->SizeOf[size_t(index - FRun->From)];
        if (size != SizeNotTaken)
            return size;
    }
    if (stopped || stuck)
        return -1; // as the probe's own wait gives
    return ProbeFileSize(path, pump);
}

std::optional<int> TProbeAhead::Length(int index, const QByteArray& path, const TWaitPump& pump) {
    if (index < 0 || index >= int(FPaths->size()) || (*FPaths)[index] != path)
        return ProbeMediaLength(path, pump);
    bool stopped = false, stuck = false;
    if (Await(index, TPass::Lengths, pump, &stopped, &stuck)) {
        const int length = FRun->LengthOf[size_t(index - FRun->From)];
        if (length != LengthNotTaken)
            return length;
    }
    if (stopped)
        return std::nullopt;
    if (stuck)
        return -1; // as the probe gives for a file that does not answer
    return ProbeMediaLength(path, pump);
}
