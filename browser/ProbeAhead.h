#pragma once
// The sizes and lengths of a list's files, taken ahead of the loader by one
// job on a file system worker (FileSystemCall.h) that goes through them in
// list order, first every size, then every length. Its calls into the file
// system are made right there, no hand-off each, and each call has its own
// deadline as it would on its own: a file that does not answer within it
// counts as one that cannot be read. The loader, which fills in the entries
// one at a time with the window answering between them, mostly finds its
// numbers ready and waits only when it has caught up with the job.
//
// A job covers a run of files in one mount (taken by their folders: a file
// mounted over a file on its own counts as part of its folder's file
// system); the next run gets a job of its own when the loader gets there.
// A file the job did not take (one whose length needs more than its
// headers, one the job had not got to when it was stuck, a path that is not
// the one the job was given at that place) is probed directly, as it would
// be without the job.

#include "FileSystemCall.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

class TProbeAhead {
public:
    // The files in list order; an empty path is passed over.
    explicit TProbeAhead(std::vector<QByteArray> paths);
    // Ends the job at its next file.
    ~TProbeAhead();
    TProbeAhead(const TProbeAhead&) = delete;
    TProbeAhead& operator=(const TProbeAhead&) = delete;

    // What ProbeFileSize(path, pump) gives for the file at index.
    qint64 Size(int index, const QByteArray& path, const TWaitPump& pump);
    // What ProbeMediaLength(path, pump) gives for the file at index.
    std::optional<int> Length(int index, const QByteArray& path, const TWaitPump& pump);

    // How far ahead of the loader a waiting loader lets the job get before
    // it is woken: one wake-up for this many files, not one for each.
    static constexpr int WakeEvery = 64;

private:
    struct TRun;
    enum class TPass { Sizes, Lengths };

    // Waits for the job's answer for index in pass; false when there is
    // none to be had from it (the caller probes directly), or when the pump
    // ended the wait (*stopped is set then). *stuck is set when the job did
    // not answer in time.
    bool Await(int index, TPass pass, const TWaitPump& pump, bool* stopped, bool* stuck);
    // The job that gives index in pass, started (from index to the end of
    // its run) if need be; null when it cannot be started.
    TRun* RunFor(int index, TPass pass);

    std::shared_ptr<const std::vector<QByteArray>> FPaths;
    // Where each run of files in one mount ends (exclusive), ascending.
    std::vector<int> FRunEnds;
    std::shared_ptr<TRun> FRun;
    std::shared_ptr<TFileSystemTask> FTask;
    int FRefusedAt = -1; // the index at which a job was last refused
};
