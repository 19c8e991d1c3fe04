// The program's own sources: their URIs, and files they play following
// others in one stream. A MIDI song, an ADPCM wave file and a CD track
// between two stamped wave files, played in turn as the program's Default
// mode does: each change goes on in the same stream, and the capture holds
// every sample of the first file, the middle one whole, then every sample
// of the last. CD tracks come from a stand-in for the drive's source.

#include "Exceptions.h"
#include "FileSource.h"
#include "MediaFile.h"
#include "MediaFixture.h"
#include "MediaPlayer.h"
#include "MidiHandOver.h"
#include "MidiSynth.h"
#include "PipelineWorker.h"
#include "PlaybackPipeline.h"
#include "PlayerWait.h"
#include "SourceUri.h"
#include "StreamingHandOff.h"

#include <gst/base/gstbasesrc.h>

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cctype>

using namespace Fixtures;

namespace {

// A stand-in for the CD drive's source: cdda://<track> plays that track,
// FakeCdSectors CD sectors (588 stereo frames at 44100 Hz each) of a steady
// value that no stamp run makes.
std::atomic<int> FakeCdSectors{0};
std::atomic<int> FakeCdTrack{0}; // the track the last source was made for
constexpr qint16 FakeCdValue = 5000;
constexpr int SectorFrames = 588;

struct TFakeCd {
    GstBaseSrc Parent;
    int Track;
    qint64 Frame;
};
struct TFakeCdClass {
    GstBaseSrcClass ParentClass;
};

void FakeCdUriInit(gpointer iface, gpointer);
G_DEFINE_TYPE_WITH_CODE(TFakeCd, fake_cd, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, FakeCdUriInit))

GstFlowReturn FakeCdCreate(GstBaseSrc* src, guint64, guint, GstBuffer** out) {
    auto* cd = reinterpret_cast<TFakeCd*>(src);
    const qint64 total = qint64(FakeCdSectors.load()) * SectorFrames;
    const qint64 frames = qMin<qint64>(SectorFrames * 4, total - cd->Frame);
    if (frames <= 0)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(frames) * 4, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    auto* samples = reinterpret_cast<qint16*>(map.data);
    for (qint64 i = 0; i < frames * 2; ++i)
        samples[i] = FakeCdValue;
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(guint64(cd->Frame), GST_SECOND, 44100);
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale_int(guint64(cd->Frame + frames), GST_SECOND, 44100) -
        GST_BUFFER_PTS(buffer);
    cd->Frame += frames;
    HandToStreamingThreads(buffer); // as the program's own sources do
    *out = buffer;
    return GST_FLOW_OK;
}

gboolean FakeCdSeek(GstBaseSrc* src, GstSegment* segment) {
    reinterpret_cast<TFakeCd*>(src)->Frame =
        qint64(gst_util_uint64_scale_int(segment->start, 44100, GST_SECOND));
    return TRUE;
}

gboolean FakeCdQuery(GstBaseSrc* src, GstQuery* query) {
    GstFormat format = GST_FORMAT_UNDEFINED;
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION)
        gst_query_parse_duration(query, &format, nullptr);
    if (format == GST_FORMAT_TIME) {
        gst_query_set_duration(query, GST_FORMAT_TIME,
                               gint64(gst_util_uint64_scale_int(
                                   guint64(FakeCdSectors.load()) * SectorFrames, GST_SECOND, 44100)));
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(fake_cd_parent_class)->query(src, query);
}

void fake_cd_class_init(TFakeCdClass* klass) {
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2"));
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &src);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Fake CD", "Source/Audio",
                                          "A CD drive for the tests", "tests");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->create = FakeCdCreate;
    base->do_seek = FakeCdSeek;
    base->is_seekable = [](GstBaseSrc*) -> gboolean { return TRUE; };
    base->query = FakeCdQuery;
}

void fake_cd_init(TFakeCd* cd) {
    gst_base_src_set_format(GST_BASE_SRC(cd), GST_FORMAT_TIME);
    cd->Track = 0;
    cd->Frame = 0;
}

void FakeCdUriInit(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = [](GType) { return GST_URI_SRC; };
    handler->get_protocols = [](GType) -> const gchar* const* {
        static const gchar* const protocols[] = {"cdda", nullptr};
        return protocols;
    };
    handler->get_uri = [](GstURIHandler* h) -> gchar* {
        return g_strdup_printf("cdda://%d", reinterpret_cast<TFakeCd*>(h)->Track);
    };
    handler->set_uri = [](GstURIHandler* h, const gchar* uri, GError**) -> gboolean {
        const int track = QByteArray(uri).mid(7).toInt();
        reinterpret_cast<TFakeCd*>(h)->Track = track;
        FakeCdTrack = track;
        return TRUE;
    };
}

// A song of ms of an organ's held C5, 500 ms a quarter.
QByteArray OrganSong(int ms) {
    return Smf(0, 480,
               {Track({{0, Tempo(500000)},
                       {0, QByteArray("\xC0\x10", 2)},
                       {0, Note(72)},
                       {quint32(ms * 480 / 500), NoteOff(72)},
                       {0, EndOfTrack()}})});
}

// A file that another follows is long enough that the player readies that
// one before the decoder has read it to its end (the capture takes what
// comes in real time, and nothing waits for a follower there); the last,
// which nothing follows, is short.
constexpr int FirstFrames = 44100 * 2;
constexpr int StampFrames = 44100 * 3 / 10;

// Where the stamps 0..frames-1 stand in samples from at on, -1.
qsizetype StampsAt(const QList<qint16>& samples, qsizetype at, qsizetype frames) {
    for (; at + frames <= samples.size(); ++at) {
        if (samples[at] != 0 || samples[at + 1] != 1 || samples[at + 2] != 2)
            continue;
        qsizetype i = 3;
        while (i < frames && samples[at + i] == qint16(i))
            ++i;
        if (i == frames)
            return at;
    }
    return -1;
}

} // namespace

class TestFileSource : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QByteArray Path(const char* name) const { return QFile::encodeName(FDir.path()) + "/" + name; }

private slots:
    void initTestCase();
    void urisRoundTrip_data();
    void urisRoundTrip();
    void malformedUrisAreRefused_data();
    void malformedUrisAreRefused();
    void filesFollowInOneStream_data();
    void filesFollowInOneStream();
    void songFollowsItself();
    void handedOverSongOnlyForItsFile();
    void missingSongIsAnError();
    void followerThatFailsLeavesTheFileBeforeWhole();
};

void TestFileSource::initTestCase() {
    QVERIFY(FDir.isValid());
    if (FindSoundFont().isEmpty())
        QSKIP("no General MIDI sound font installed");
    QVERIFY(LoadMidiSynth());
    RegisterFileSources();
    GType type = fake_cd_get_type();
    QVERIFY(gst_element_register(nullptr, "fakecdsrc", GST_RANK_PRIMARY + 100, type));
    TWave stamp;
    stamp.Channels = 1;
    stamp.Stamped = true;
    stamp.Frames = StampFrames;
    QVERIFY(WriteFile(Path("stamp.wav"), WaveBytes(stamp)));
    stamp.Frames = FirstFrames;
    QVERIFY(WriteFile(Path("first.wav"), WaveBytes(stamp)));
}

void TestFileSource::urisRoundTrip_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << QByteArray("/music/a.mid");
    QTest::newRow("spaces and signs") << QByteArray("/Musik/Lied #1 (50% ?).mid");
    QTest::newRow("escape-like text") << QByteArray("/a/%41%zz%/b");
    QTest::newRow("UTF-8") << QByteArray("/Lieder/Grüße.wav");
    QTest::newRow("bytes that are no UTF-8") << QByteArray("/x/\xff\xfe\x80.wav");
    QTest::newRow("root") << QByteArray("/");
}

// Every path an absolute name can be comes back from its URI, for every
// kind, and the URI holds nothing a URI parser could take apart.
void TestFileSource::urisRoundTrip() {
    QFETCH(QByteArray, path);
    for (TSourceKind kind : {TSourceKind::Midi, TSourceKind::WaveBlocks, TSourceKind::WaveBytes}) {
        const QByteArray uri = SourceUri(kind, path);
        QVERIFY(uri.startsWith(QByteArray(SourceScheme(kind)) + ":///"));
        for (const char c : uri.mid(qstrlen(SourceScheme(kind)) + 3))
            QVERIFY2(QByteArray("%/-._~").contains(c) || std::isalnum(quint8(c)), uri.constData());
        QByteArray back;
        QCOMPARE(ParseSourceUri(uri, &back), kind);
        QCOMPARE(back, path);
        // GStreamer names the scheme the same way, so a playbin finds ours.
        gchar* scheme = gst_uri_get_protocol(uri.constData());
        QCOMPARE(QByteArray(scheme), QByteArray(SourceScheme(kind)));
        g_free(scheme);
    }
}

void TestFileSource::malformedUrisAreRefused_data() {
    QTest::addColumn<QByteArray>("uri");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a file URI") << QByteArray("file:///a.mid");
    QTest::newRow("the scheme alone") << QByteArray("sonello-midi://");
    QTest::newRow("a relative path") << QByteArray("sonello-midi://a.mid");
    QTest::newRow("a host") << QByteArray("sonello-wave://host/a.wav");
    QTest::newRow("an escape cut short") << QByteArray("sonello-midi:///a%4");
    QTest::newRow("an escape at the end") << QByteArray("sonello-midi:///a%");
    QTest::newRow("no hex digits") << QByteArray("sonello-adpcm:///a%zz");
    QTest::newRow("an escaped NUL") << QByteArray("sonello-midi:///a%00b");
    QTest::newRow("a space unescaped") << QByteArray("sonello-midi:///a b");
    QTest::newRow("a fragment") << QByteArray("sonello-midi:///a#b");
    QTest::newRow("a scheme in other case") << QByteArray("SONELLO-MIDI:///a.mid");
}

void TestFileSource::malformedUrisAreRefused() {
    QFETCH(QByteArray, uri);
    QByteArray path = "untouched";
    QCOMPARE(ParseSourceUri(uri, &path), TSourceKind::None);
    QCOMPARE(path, QByteArray("untouched"));
    // Nor does the element take it.
    GstElement* source = gst_element_factory_make("sonellofilesrc", nullptr);
    QVERIFY(source);
    GError* error = nullptr;
    QVERIFY(!gst_uri_handler_set_uri(GST_URI_HANDLER(source), uri.constData(), &error));
    g_clear_error(&error);
    gst_object_unref(source);
}

void TestFileSource::filesFollowInOneStream_data() {
    QTest::addColumn<QString>("middle"); // midi, adpcm or cd
    QTest::addColumn<int>("middleFrames");
    QTest::addColumn<int>("slack"); // frames the middle file's length may be off by
    // Two seconds each. The song: 2000 ms at 44100 Hz, to the frame.
    QTest::newRow("a MIDI song") << QStringLiteral("midi") << 88200 << 0;
    // sox's IMA ADPCM at 8000 Hz mono: 32 blocks of 505 samples, resampled.
    QTest::newRow("an IMA ADPCM file")
        << QStringLiteral("adpcm") << 32 * 505 * 441 / 80 << 64;
    // 150 sectors of 588 frames.
    QTest::newRow("a CD track") << QStringLiteral("cd") << 150 * SectorFrames << 0;
}

void TestFileSource::filesFollowInOneStream() {
    QFETCH(QString, middle);
    QFETCH(int, middleFrames);
    QFETCH(int, slack);
    QByteArray file;
    if (middle == QLatin1String("midi")) {
        file = Path("middle.mid");
        QVERIFY(WriteFile(file, OrganSong(2000)));
    } else if (middle == QLatin1String("adpcm")) {
        file = Path("middle.wav");
        const QString source = QFile::decodeName(Path("middle-pcm.wav"));
        QVERIFY(Sox({"-n", "-r", "8000", "-c", "1", "-b", "16", source, "synth", "2.02", "sine",
                     "440"}));
        QVERIFY(Sox({source, "-e", "ima-adpcm", QFile::decodeName(file)}));
    } else {
        file = Path("Track03.cda");
        FakeCdSectors = 150;
        QVERIFY(WriteFile(file, CdaBytes(3, 150)));
    }
    const QList<QByteArray> paths = {Path("first.wav"), file, Path("stamp.wav")};
    const QByteArray capture = Path("follow.raw");
    QList<bool> playedOn;
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, true);
        int current = 0;
        player.FileName = paths[0];
        player.Open();
        player.Play();
        player.Prepare(paths[1]);
        QCOMPARE(player.PreparedName(), paths[1]);
        QVERIFY(PollUntil(
            [&] {
                if (player.Mode() != mpStopped || player.Position() != player.Length())
                    return false;
                player.SetPosition(0);
                if (++current == paths.size())
                    return true;
                player.Close();
                player.FileName = paths[current];
                player.Open();
                player.Play();
                playedOn << player.PlayedOnWithoutGap();
                if (current + 1 < paths.size())
                    player.Prepare(paths[current + 1]);
                return false;
            },
            10000));
    }
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(3000)));
    QCOMPARE(playedOn, QList<bool>({true, true}));
    if (middle == QLatin1String("cd"))
        QCOMPARE(FakeCdTrack.load(), 3);

    const QList<qint16> samples = ReadRawSamples(capture);
    QCOMPARE(StampsAt(samples, 0, FirstFrames), 0);
    const qsizetype second = StampsAt(samples, FirstFrames, StampFrames);
    QVERIFY2(second > 0, "the last file's samples are not all there");
    const qsizetype heard = second - FirstFrames;
    QVERIFY2(qAbs(heard - middleFrames) <= slack,
             qPrintable(QStringLiteral("%1 frames of %2").arg(heard).arg(middleFrames)));
    QCOMPARE(samples.size(), second + StampFrames);
    int loudest = 0;
    for (qsizetype i = FirstFrames; i < second; ++i)
        loudest = qMax(loudest, qAbs(int(samples[i])));
    QVERIFY2(loudest > 1000, "the middle file is silent");
}

// A song that follows itself (a repeat) goes on in the same stream: the
// second round takes the synthesiser from the first and plays the song
// whole again. (As long as the files above, for the same reason.)
void TestFileSource::songFollowsItself() {
    const QByteArray song = Path("again.mid");
    QVERIFY(WriteFile(song, OrganSong(2000)));
    constexpr int SongFrames = 88200;
    const QByteArray capture = Path("again.raw");
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, true);
        player.FileName = song;
        player.Open();
        player.Play();
        player.Prepare(song);
        QVERIFY(PollUntil([&] { return player.Mode() == mpStopped; }, 5000));
        QCOMPARE(player.Position(), player.Length());
        player.SetPosition(0);
        player.Play();
        QVERIFY(player.PlayedOnWithoutGap());
        QVERIFY(PollUntil([&] { return player.Mode() == mpStopped; }, 5000));
        QCOMPARE(player.Position(), player.Length());
    }
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(3000)));
    const QList<qint16> samples = ReadRawSamples(capture);
    QCOMPARE(samples.size(), 2 * SongFrames);
    // Both rounds sound alike: the second is no silence of a feed ended.
    for (int round = 0; round < 2; ++round) {
        int loudest = 0;
        for (int i = round * SongFrames + 2000; i < (round + 1) * SongFrames - 2000; ++i)
            loudest = qMax(loudest, qAbs(int(samples[i])));
        QVERIFY2(loudest > 1000, qPrintable(QStringLiteral("round %1 is silent").arg(round)));
    }
}

// The song a plan read is taken once, by a source of the same file as it
// was: not for another path, not once the file was written anew (even
// with a song of the same size), and not a second time.
void TestFileSource::handedOverSongOnlyForItsFile() {
    const QByteArray path = Path("handed.mid"), other = Path("other.mid");
    QVERIFY(WriteFile(path, OrganSong(300)));
    QVERIFY(WriteFile(other, OrganSong(300)));
    const auto handOver = [&] {
        const TMediaFileReader file(path);
        TMidiSong song;
        QVERIFY(ParseMidiFile(file.ReadAll(1 << 20), &song, true));
        HandOverMidiSong(file, path, song);
    };
    const auto taken = [](const QByteArray& from) {
        const TMediaFileReader file(from);
        TMidiSong song;
        return TakeMidiSong(file, from, &song) && song.LengthMs == 300 && !song.Timed.isEmpty();
    };
    handOver();
    QVERIFY(!taken(other));
    QVERIFY(taken(path));
    QVERIFY(!taken(path));

    handOver();
    QThread::msleep(10); // a change time of its own
    QVERIFY(WriteFile(path, OrganSong(301).left(OrganSong(300).size())));
    QVERIFY(!taken(path));
}

// A song that is gone when its source starts fails the Open with our
// reason, within the call's second.
void TestFileSource::missingSongIsAnError() {
    const QByteArray gone = Path("gone.mid");
    QVERIFY(WriteFile(gone, OrganSong(300)));
    QString error;
    TPlaybackPipeline pipeline;
    QVERIFY(QFile::remove(QFile::decodeName(gone)));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!pipeline.Open(SourceUri(TSourceKind::Midi, gone), "fakesink", nullptr, &error,
                           DeadlineIn(TPlaybackPipeline::CallMs)));
    QVERIFY(timer.elapsed() < 1000);
    QVERIFY2(!error.isEmpty(), "no reason given");
}

// A song readied to follow that is gone by the time its source starts (the
// error comes while the file before still plays its end): the file before
// is played to its last sample and ends as usual, and the song's own Open
// then fails. The pipeline once took the follower's error for the playing
// file's, which stopped about a second before its end.
void TestFileSource::followerThatFailsLeavesTheFileBeforeWhole() {
    const QByteArray gone = Path("vanishing.mid");
    QVERIFY(WriteFile(gone, OrganSong(300)));
    const QByteArray capture = Path("vanishing.raw");
    {
        TMediaPlayer player;
        player.AudioSink = RawCaptureSink(capture, true);
        player.FileName = Path("first.wav");
        player.Open();
        player.Play();
        player.Prepare(gone);
        QCOMPARE(player.PreparedName(), gone);
        QVERIFY(QFile::remove(QFile::decodeName(gone)));
        QVERIFY(PollUntil([&] { return player.Mode() != mpPlaying; }, 5000));
        QCOMPARE(player.Mode(), mpStopped);
        QCOMPARE(player.Position(), player.Length());
        player.SetPosition(0);
        player.Close();
        player.FileName = gone;
        QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, player.Open());
    }
    QVERIFY(TPipelineWorker::WaitForLingering(DeadlineIn(3000)));
    const QList<qint16> samples = ReadRawSamples(capture);
    QCOMPARE(StampsAt(samples, 0, FirstFrames), 0);
    QCOMPARE(samples.size(), qsizetype(FirstFrames));
}

QTEST_GUILESS_MAIN(TestFileSource)
#include "test_filesource.moc"
