// The length policy on any bytes, named as each kind of file the list
// offers: the plan for a probe and the plan for playback agree on whether
// the file is refused and on its length; a length the plan keeps is -1 or
// above 0 (a file with nothing to play is refused), a vouched one is above
// 0; the length the player would report is above 0 or comes with a refusal.
// The player itself is not built: what it adds is GStreamer's.

#include "LongWork.h"
#include "FuzzCheck.h"
#include "MediaFile.h"
#include "MediaPlan.h"
#include "MemFile.h"

#include <climits>

// GStreamer and GLib keep their registries until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgstreamer-1.0\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TMemFile mem(data, size);
    if (mem.Path().isEmpty())
        return 0;
    static const char* const Names[] = {"x.mp3", "x.wav", "x.mid", "x.cda"};
    const char* name = Names[size ? data[size - 1] % 4 : 0];
    // The plan reads through the descriptor; the name only lends its
    // extension to the type finding.
    const QByteArray path = mem.Path();
    const TMediaFileReader file(path);
    TLongWork now;
    const TMediaPlan probe = PlanMedia(file, path + "/" + name, TPlanPurpose::Probe, now);
    const TMediaPlan playback = PlanMedia(file, path + "/" + name, TPlanPurpose::Playback, now);
    FUZZ_CHECK(probe.Refused == playback.Refused);
    FUZZ_CHECK(probe.Kind == playback.Kind);
    FUZZ_CHECK(probe.HeaderLength == playback.HeaderLength);
    FUZZ_CHECK(probe.Vouched == playback.Vouched);
    if (probe.Refused)
        return 0;
    FUZZ_CHECK(probe.HeaderLength == -1 || probe.HeaderLength > 0);
    FUZZ_CHECK(!probe.Vouched || probe.HeaderLength > 0);
    FUZZ_CHECK(!playback.Uri.isEmpty());
    for (int duration : {-1, 0, 1, 1000, INT_MAX}) {
        QString refusal;
        const int length = PlayedLength(probe, duration, &refusal);
        FUZZ_CHECK(length == -1 || length > 0);
        FUZZ_CHECK(length > 0 || !refusal.isEmpty());
    }
    return 0;
}
