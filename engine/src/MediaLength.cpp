#include "MediaLength.h"

#include "FileSystemCall.h"
#include "LongWork.h"
#include "MediaFile.h"
#include "MediaPlan.h"
#include "MediaPlayer.h"

namespace {

// What the player itself makes of the file; -1 when it refuses it.
int LengthFromPlayer(const QByteArray& path) {
    try {
        TMediaPlayer player;
        player.AudioSink = "fakesink sync=false";
        player.FileName = path;
        player.Open();
        return player.Length();
    } catch (...) {
        return -1;
    }
}

std::optional<int> Probe(const QByteArray& path, TLongWork& work) {
    const TMediaFileReader file(path);
    const TMediaPlan plan = PlanMedia(file, path, TPlanPurpose::Probe, work);
    if (work.GivenUp())
        return std::nullopt;
    if (plan.Refused)
        return -1;
    if (plan.Vouched && plan.HeaderLength > 0)
        return plan.HeaderLength;
    // Only a player tells; its Open follows the same plan.
    int length = -1;
    if (!work.Run([&](const std::atomic<bool>&) { length = LengthFromPlayer(path); }))
        return std::nullopt;
    return length;
}

} // namespace

int ProbeMediaLength(const QByteArray& path) {
    try {
        TLongWork now;
        return Probe(path, now).value_or(-1);
    } catch (...) {
        return -1;
    }
}

std::optional<int> ProbeMediaLength(const QByteArray& path, const TProbePump& pump) {
    try {
        // The file's own reads on this thread answer the window too.
        const TWaitPumpScope reads(pump);
        TLongWork work(pump);
        return Probe(path, work);
    } catch (...) {
        return -1;
    }
}
