#include "MediaLength.h"

#include "FileSystemCall.h"
#include "LongWork.h"
#include "MediaFile.h"
#include "MediaPlan.h"
#include "MediaErrors.h"
#include "MediaPlayer.h"

#include <atomic>
#include <memory>

namespace {

// What the player itself makes of the file: -1 when it refuses it,
// LengthNotTried when it could not tell in time. It plays to no real
// output, so it never counts against the sound output's limits.
int LengthFromPlayer(const QByteArray& path) {
    try {
        TMediaPlayer player;
        player.AudioSink = "fakesink sync=false";
        player.FileName = path;
        player.Open();
        return player.Length();
    } catch (const EMediaOutputTimeout&) {
        return LengthNotTried;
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
    // Only a player tells; its Open follows the same plan. It does not look
    // at the cancel (its calls are bounded), so a cancelled probe leaves it
    // to finish on its own.
    auto length = std::make_shared<std::atomic<int>>(-1);
    if (!work.RunOwned([length, path] { *length = LengthFromPlayer(path); }))
        return std::nullopt;
    return length->load();
}

} // namespace

int ProbeMediaLength(const QByteArray& path) {
    try {
        TLongWork now;
        const int length = Probe(path, now).value_or(-1);
        return length == LengthNotTried ? -1 : length;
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

std::optional<int> ProbeHeaderLength(const QByteArray& path) {
    try {
        TLongWork declining = TLongWork::Declining();
        return Probe(path, declining);
    } catch (...) {
        return -1;
    }
}
