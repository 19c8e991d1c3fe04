#include "MediaPlan.h"

#include "CdaFile.h"
#include "LongWork.h"
#include "MidiHandOver.h"
#include "Mp3File.h"
#include "PlaybackPipeline.h"
#include "WavFile.h"
#include "SourceUri.h"

#include <gst/base/gsttypefindhelper.h>

#include <array>
#include <mutex>
#include <sys/stat.h>

namespace {

const QString NothingToPlay = QStringLiteral("Die Datei enthält keine Audiodaten");
const QString UnknownLength = QStringLiteral("Die Länge der Datei ist unbekannt");
const QString UnknownFormat = QStringLiteral("Das Dateiformat wird nicht unterstützt");

// A MIDI file larger than this is read on a worker while the window answers.
constexpr qint64 LongMidiFileSize = 256 * 1024;

// The lengths of the last files whose frames had to be walked, so that the
// player's Open right after a probe of the same file (as OpenFile does) does
// not walk them again. A file counts as the same while its device, inode,
// size and both change times are.
class TWalkCache {
public:
    struct TKey {
        quint64 Device = 0, Inode = 0;
        qint64 Size = 0, Modified = 0, Changed = 0; // times in ns
        bool operator==(const TKey&) const = default;
    };
    static bool KeyOf(const TMediaFileReader& file, TKey* key) {
        struct stat st {};
        if (!file.Stat(&st))
            return false;
        *key = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        return true;
    }
    bool Find(const TKey& key, int* length) {
        std::lock_guard guard(FLock);
        for (TEntry& e : FEntries)
            if (e.Used && e.Key == key) {
                e.Used = ++FClock;
                *length = e.Length;
                return true;
            }
        return false;
    }
    void Store(const TKey& key, int length) {
        std::lock_guard guard(FLock);
        TEntry* slot = &FEntries[0];
        for (TEntry& e : FEntries)
            if (e.Used < slot->Used)
                slot = &e; // the least recently used, or a free one
        *slot = {key, length, ++FClock};
    }

private:
    struct TEntry {
        TKey Key;
        int Length = -1;
        quint64 Used = 0; // 0: free
    };
    std::mutex FLock; // a probe's walk may run on a worker thread
    std::array<TEntry, 16> FEntries{};
    quint64 FClock = 0;
};

TWalkCache& WalkCache() {
    static TWalkCache cache;
    return cache;
}

// The MPEG length from the frame headers of head, -1 when no frames were
// found; a walk goes through work and its result into the cache.
int MpegLength(const TMediaFileReader& file, const TMpegHead& head, TLongWork& work) {
    if (!head.Found || !head.NeedsWalk)
        return head.LengthMs;
    TWalkCache::TKey key;
    const bool keyed = TWalkCache::KeyOf(file, &key);
    int length = -1;
    if (keyed && WalkCache().Find(key, &length))
        return length;
    if (!work.Run(
            [&](const std::atomic<bool>& cancel) { length = WalkMpegFrames(file, head, &cancel); }))
        return -1;
    if (keyed)
        WalkCache().Store(key, length);
    return length;
}

QByteArray Extension(const QByteArray& path) {
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : name.mid(dot + 1).toLower();
}

// The bytes after an ID3v2 tag at the start (GStreamer takes the tag off
// before it looks at the rest), at most TypeFindWindow of them.
QByteArray HeadAfterTag(const TMediaFileReader& file) {
    return file.ReadAt(Id3v2TagEnd(file), TypeFindWindow);
}

void Refuse(TMediaPlan* plan, const QString& text) {
    plan->Refused = true;
    plan->Refusal = text;
    plan->HeaderLength = -1;
    plan->Vouched = false;
}

// The URI of the program's own source of kind for the file at path (from
// the working folder when relative); a path that no URI names is refused.
bool OwnSourceUri(TMediaPlan* plan, TSourceKind kind, const QByteArray& path) {
    if (path.startsWith('/')) {
        plan->Uri = SourceUri(kind, path);
    } else {
        // From the working folder, as a file URI would be.
        gchar* absolute = g_canonicalize_filename(path.constData(), nullptr);
        plan->Uri = SourceUri(kind, absolute);
        g_free(absolute);
    }
    if (plan->Uri.isEmpty())
        Refuse(plan, QStringLiteral("Der Pfad der Datei ist ungültig"));
    return !plan->Uri.isEmpty();
}

// What the wave header reader makes of the file: a length it vouches for,
// -1 for the player to tell, or a refusal (a damaged compressed file, or
// one that no installed decoder plays). MPEG audio is measured by its
// frames, through work.
void PlanWave(const TMediaFileReader& file, TLongWork& work, TMediaPlan* plan, TWaveInfo* wave) {
    const TWaveInfo& info = *wave = ReadWaveInfo(file);
    if (info.Damaged) {
        Refuse(plan, QStringLiteral("Die Datei ist beschädigt (%1)").arg(QLatin1String(info.Name)));
        return;
    }
    if (!info.DecoderCaps.isEmpty() && !DecoderInstalled(info.DecoderCaps)) {
        Refuse(plan,
               QStringLiteral("Für %1 ist kein Decoder installiert").arg(QLatin1String(info.Name)));
        return;
    }
    if (info.Codec != TWaveCodec::Mpeg) {
        plan->HeaderLength = info.LengthMs;
        plan->Vouched = plan->HeaderLength >= 0;
        return;
    }
    if (info.DataEnd <= info.DataStart)
        return; // no data chunk: the player tells
    const TMpegHead head = ReadMpegHeadIn(file, info.DataStart, info.DataEnd);
    if (!head.Vouched) {
        // Not MPEG audio from the start of its data: a decoder finds nothing
        // it takes for it.
        Refuse(plan, QStringLiteral("Die Datei ist beschädigt (%1)").arg(QLatin1String(info.Name)));
        return;
    }
    plan->HeaderLength = MpegLength(file, head, work);
    plan->Vouched = plan->HeaderLength >= 0;
}

} // namespace

bool DecoderInstalled(const QByteArray& caps) {
    InitGStreamer();
    // The registry's decoders, looked up once: what is installed does not
    // change while the program runs.
    static GList* const decoders = gst_element_factory_list_get_elements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    GstCaps* wanted = gst_caps_from_string(caps.constData());
    if (!wanted)
        return false;
    bool found = false;
    for (GList* l = decoders; l && !found; l = l->next)
        found = gst_element_factory_can_sink_any_caps(GST_ELEMENT_FACTORY(l->data), wanted);
    gst_caps_unref(wanted);
    return found;
}

bool LooksLikeMedia(const QByteArray& head, const QByteArray& ext) {
    if (head.isEmpty())
        return false;
    InitGStreamer();
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data_with_extension(
        nullptr, reinterpret_cast<const guint8*>(head.constData()), gsize(head.size()),
        ext.isEmpty() ? nullptr : ext.constData(), &probability);
    if (!caps)
        return false;
    bool media = false;
    if (!gst_caps_is_empty(caps) && !gst_caps_is_any(caps)) {
        const QByteArray name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        media = name.startsWith("audio/") || name.startsWith("video/") ||
                name == "application/ogg" || name == "application/x-3gp" ||
                name == "application/x-apetag" || name == "application/mxf" ||
                name == "application/vnd.rn-realmedia";
    }
    gst_caps_unref(caps);
    return media;
}

TMediaPlan PlanMedia(const TMediaFileReader& file, const QByteArray& path, TPlanPurpose purpose,
                     TLongWork& work) {
    TMediaPlan plan;
    if (!file.IsOpen()) {
        Refuse(&plan, file.Error());
        return plan;
    }
    if (file.Size() == 0) {
        Refuse(&plan, QStringLiteral("Die Datei ist leer"));
        return plan;
    }
    plan.Kind = DetectMediaKind(file.ReadAt(0, 12));
    switch (plan.Kind) {
    case TMediaKind::CdAudio: {
        TCdaTrack track;
        if (!ParseCdaFile(file.ReadAt(0, 44), &track)) {
            Refuse(&plan, QStringLiteral("Ungültige CD-Titeldatei"));
            return plan;
        }
        plan.Uri = "cdda://" + QByteArray::number(track.Track);
        plan.HeaderLength = track.LengthMs();
        plan.Vouched = true; // the disc, not the file, decides whether it plays
        break;
    }
    case TMediaKind::Midi: {
        if (file.Size() > MaxMidiFileSize) {
            Refuse(&plan, QStringLiteral("Die MIDI-Datei ist zu groß"));
            return plan;
        }
        const bool timed = purpose == TPlanPurpose::Playback;
        // Neither the read nor the parse looks at a cancel: the job reads
        // through a descriptor of its own and keeps its result to itself,
        // so that a cancelled probe can leave it to finish alone.
        struct TParsed {
            bool Ok = false;
            TMidiSong Song;
        };
        auto parsed = std::make_shared<TParsed>();
        auto parse = [parsed, timed, reader = file.Duplicate()] {
            parsed->Ok = ParseMidiFile(reader->ReadAll(MaxMidiFileSize), &parsed->Song, timed);
        };
        if (file.Size() > LongMidiFileSize) {
            if (!work.RunOwned(std::move(parse)))
                return plan;
        } else {
            parse();
        }
        if (!parsed->Ok) {
            Refuse(&plan, QStringLiteral("Ungültige MIDI-Datei"));
            return plan;
        }
        plan.HeaderLength = parsed->Song.LengthMs;
        if (timed) {
            if (!OwnSourceUri(&plan, TSourceKind::Midi, path))
                return plan;
            // The source that plays it takes the re-timed song from here.
            HandOverMidiSong(file, path, std::move(parsed->Song));
        }
        plan.Vouched = true; // the source plays the song read here
        break;
    }
    case TMediaKind::Wave:
    case TMediaKind::Other: {
        TWaveInfo wave;
        if (plan.Kind == TMediaKind::Wave) {
            PlanWave(file, work, &plan, &wave);
        } else {
            const TMpegHead head = ReadMpegHead(file);
            plan.Vouched = head.Vouched;
            plan.HeaderLength = MpegLength(file, head, work);
        }
        if (work.GivenUp() || plan.Refused)
            return plan;
        // Nothing that vouches for a length, and nothing GStreamer would take
        // for media either: no pipeline could play it. The type finding takes
        // a few ms (the first time, with GStreamer's start, some 100 ms).
        if (plan.Kind == TMediaKind::Other && plan.HeaderLength < 0) {
            bool media = false;
            if (!work.Run([&](const std::atomic<bool>&) {
                    media = LooksLikeMedia(HeadAfterTag(file), Extension(path));
                }))
                return plan;
            if (!media) {
                Refuse(&plan, UnknownFormat);
                return plan;
            }
        }
        if (purpose == TPlanPurpose::Probe)
            break; // the probe builds no pipeline
        if (wave.BlockSamples > 0 || wave.StreamOnly) {
            OwnSourceUri(&plan, wave.BlockSamples > 0 ? TSourceKind::WaveBlocks : TSourceKind::WaveBytes,
                         path);
            break;
        }
        InitGStreamer();
        gchar* uri = gst_filename_to_uri(path.constData(), nullptr);
        if (!uri) {
            Refuse(&plan, QString());
            return plan;
        }
        plan.Uri = uri;
        g_free(uri);
        break;
    }
    }
    // Headers that vouch for nothing to play: a wave file without samples, a
    // MIDI file whose tracks end at their start, a CD track of no sectors.
    if (plan.HeaderLength == 0)
        Refuse(&plan, NothingToPlay);
    return plan;
}

int PlayedLength(const TMediaPlan& plan, int durationMs, QString* refusal) {
    int length = plan.HeaderLength;
    // The headers decide where they give a length, so that the player
    // reports what a probe of the same file does. For PCM GStreamer's wave
    // parser reports the same duration; for ADPCM the engine's own source
    // gives the duration of the whole blocks, past a fact chunk's count of
    // a last block filled up; for MPEG the frame
    // headers are exact where GStreamer has no duration yet at rest (no
    // Xing header) or only an estimate. Elsewhere the pipeline tells.
    if ((plan.Kind == TMediaKind::Wave || plan.Kind == TMediaKind::Other) && length < 0)
        length = durationMs;
    if (length > 0)
        return length;
    *refusal = length == 0 ? NothingToPlay : UnknownLength;
    return -1;
}
