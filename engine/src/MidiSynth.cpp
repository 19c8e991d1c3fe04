#include "MidiSynth.h"

#include <fluidsynth.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

void SilenceFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
    });
}

// A variable-length value of at most 4 bytes; false when cut off or longer.
bool ReadVarLen(const char** p, const char* end, quint32* v) {
    quint32 value = 0;
    for (int i = 0; i < 4 && *p < end; ++i) {
        const quint8 b = quint8(*(*p)++);
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *v = value;
            return true;
        }
    }
    return false;
}

// Frames from the start of the song to its ms-th millisecond.
qint64 MsToFrame(qint64 ms) {
    return ms * TMidiSynth::SampleRate / 1000;
}

bool Readable(const QByteArray& path) {
    const QFileInfo info(QString::fromLocal8Bit(path));
    return info.isFile() && info.isReadable();
}

} // namespace

QByteArray FindSoundFont() {
    static const char* const dataDirs[] = {"/usr/share", "/usr/local/share"};
    // The Fluid R3 General MIDI font first (Debian's fluid-soundfont-gm),
    // then whatever the system chose as its default General MIDI font.
    static const char* const preferred[] = {
        "/sounds/sf2/FluidR3_GM.sf2", "/soundfonts/FluidR3_GM.sf2", "/sounds/sf2/default-GM.sf2",
        "/sounds/sf3/default-GM.sf3", "/soundfonts/default.sf2",    "/sounds/sf2/FluidR3_GS.sf2",
    };
    for (const char* dir : dataDirs)
        for (const char* name : preferred) {
            const QByteArray path = QByteArray(dir) + name;
            if (Readable(path))
                return path;
        }

    SilenceFluidLog();
    if (fluid_settings_t* settings = new_fluid_settings()) {
        char* builtIn = nullptr;
        QByteArray path;
        if (fluid_settings_dupstr(settings, "synth.default-soundfont", &builtIn) == FLUID_OK &&
            builtIn)
            path = builtIn;
        fluid_free(builtIn);
        delete_fluid_settings(settings);
        if (!path.isEmpty() && Readable(path))
            return path;
    }

    for (const char* dir : dataDirs)
        for (const char* sub : {"/sounds/sf2", "/sounds/sf3", "/soundfonts"}) {
            const QDir folder(QString::fromLocal8Bit(QByteArray(dir) + sub));
            const QFileInfoList fonts =
                folder.entryInfoList({"*.sf2", "*.sf3"}, QDir::Files | QDir::Readable, QDir::Name);
            if (!fonts.isEmpty())
                return QFile::encodeName(fonts.first().absoluteFilePath());
        }
    return {};
}

TMidiSynth::TMidiSynth() = default;

TMidiSynth::~TMidiSynth() {
    if (FSynth)
        delete_fluid_synth(FSynth);
    if (FSettings)
        delete_fluid_settings(FSettings);
}

bool TMidiSynth::Start(QString* error) {
    SilenceFluidLog();
    const QByteArray font = FindSoundFont();
    if (font.isEmpty()) {
        *error = QStringLiteral("Keine General-MIDI-Klangbibliothek (SoundFont) gefunden");
        return false;
    }
    FSettings = new_fluid_settings();
    if (!FSettings) {
        *error = QStringLiteral("fluidsynth lässt sich nicht einrichten");
        return false;
    }
    fluid_settings_setnum(FSettings, "synth.sample-rate", SampleRate);
    fluid_settings_setnum(FSettings, "synth.gain", 0.4);
    // Load sample data when a preset is first used: the full font is large.
    fluid_settings_setint(FSettings, "synth.dynamic-sample-loading", 1);
    FSynth = new_fluid_synth(FSettings);
    if (!FSynth) {
        *error = QStringLiteral("fluidsynth lässt sich nicht einrichten");
        return false;
    }
    if (fluid_synth_sfload(FSynth, font.constData(), 1) == FLUID_FAILED) {
        *error = QStringLiteral("Die Klangbibliothek %1 lässt sich nicht laden")
                     .arg(QString::fromLocal8Bit(font));
        return false;
    }
    return true;
}

void TMidiSynth::SetSong(const QByteArray& timed, int lengthMs) {
    std::lock_guard lock(FLock);
    FSong = timed;
    // The one track of the timed song: header, then "MTrk" and its size.
    FPos = FEnd = nullptr;
    if (FSong.size() >= 22 && FSong.startsWith("MThd") && FSong.mid(14, 4) == "MTrk") {
        const char* p = FSong.constData();
        const quint32 size = (quint32(quint8(p[18])) << 24) | (quint32(quint8(p[19])) << 16) |
                             (quint32(quint8(p[20])) << 8) | quint32(quint8(p[21]));
        FPos = p + 22;
        FEnd = FPos + std::min<qint64>(size, FSong.size() - 22);
    }
    FTotal = (qint64(lengthMs) * SampleRate + 999) / 1000;
    ++FFeed;
    Restart(0);
}

quint64 TMidiSynth::NewFeed() {
    std::lock_guard lock(FLock);
    Restart(0);
    return ++FFeed;
}

qint64 TMidiSynth::TotalFrames() const {
    std::lock_guard lock(FLock);
    return FTotal;
}

void TMidiSynth::Seek(qint64 frame, quint64 feed) {
    std::lock_guard lock(FLock);
    if (feed && feed != FFeed)
        return;
    Restart(std::clamp<qint64>(frame, 0, FTotal));
}

// Reads the next channel or system-exclusive event after FPos; meta events
// (the tempo, empty markers that carry long gaps, the end) only add their
// time. Every step consumes bytes, so a song is read in one pass.
void TMidiSynth::ReadNext() {
    FNext.Valid = false;
    while (FPos && FPos < FEnd) {
        quint32 delta;
        if (!ReadVarLen(&FPos, FEnd, &delta) || FPos >= FEnd)
            return;
        FNext.Ms += delta;
        const quint8 status = quint8(*FPos++);
        if (status >= 0x80 && status < 0xF0) {
            const int count = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (FEnd - FPos < count)
                return;
            FNext.Status = status;
            FNext.Data[0] = quint8(FPos[0]) & 0x7F;
            FNext.Data[1] = count == 2 ? quint8(FPos[1]) & 0x7F : 0;
            FPos += count;
            FNext.Valid = true;
            return;
        }
        if (status != 0xF0 && status != 0xFF)
            return; // not written by the re-timing
        if (status == 0xFF && FPos++ >= FEnd)
            return;
        const bool meta = status == 0xFF;
        const quint8 type = meta ? quint8(FPos[-1]) : 0;
        quint32 len;
        if (!ReadVarLen(&FPos, FEnd, &len) || quint64(FEnd - FPos) < len)
            return;
        const char* body = FPos;
        FPos += len;
        if (meta) {
            if (type == 0x2F)
                return;
            continue;
        }
        FNext.Status = status;
        FNext.Body = body;
        FNext.Size = int(len);
        FNext.Valid = true;
        return;
    }
}

void TMidiSynth::Send(const TNext& e) {
    const int channel = e.Status & 0x0F;
    switch (e.Status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(FSynth, channel, e.Data[0]);
        break;
    case 0x90:
        if (e.Data[1] == 0)
            fluid_synth_noteoff(FSynth, channel, e.Data[0]);
        else
            fluid_synth_noteon(FSynth, channel, e.Data[0], e.Data[1]);
        break;
    case 0xA0:
        fluid_synth_key_pressure(FSynth, channel, e.Data[0], e.Data[1]);
        break;
    case 0xB0:
        fluid_synth_cc(FSynth, channel, e.Data[0], e.Data[1]);
        break;
    case 0xC0:
        fluid_synth_program_change(FSynth, channel, e.Data[0]);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(FSynth, channel, e.Data[0]);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(FSynth, channel, (e.Data[1] << 7) | e.Data[0]);
        break;
    case 0xF0: {
        // The synthesiser takes the message without F0 and the closing F7.
        int size = e.Size;
        if (size > 0 && quint8(e.Body[size - 1]) == 0xF7)
            --size;
        if (size > 0)
            fluid_synth_sysex(FSynth, e.Body, size, nullptr, nullptr, nullptr, 0);
        break;
    }
    }
}

// Silences the synthesiser, resets it as a song's start does, and walks the
// song from its start to frame: what was sent before it except notes is sent
// again, and the first event at or after it waits.
void TMidiSynth::Restart(qint64 frame) {
    FFrame = frame;
    if (!FSynth)
        return;
    fluid_synth_system_reset(FSynth);
    const qint64 targetMs = frame * 1000 / SampleRate;
    FPos = FSong.isEmpty() || !FEnd ? nullptr : FSong.constData() + 22;
    FNext = TNext();
    for (ReadNext(); FNext.Valid && FNext.Ms < targetMs; ReadNext()) {
        const quint8 kind = FNext.Status & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xA0)
            Send(FNext);
    }
}

int TMidiSynth::Render(float* out, int maxFrames, qint64* start, quint64 feed) {
    std::lock_guard lock(FLock);
    *start = FFrame;
    if (feed && feed != FFeed)
        return 0;
    const int frames = int(std::min<qint64>(maxFrames, FTotal - FFrame));
    if (frames <= 0 || !FSynth)
        return 0;
    // The events of each frame go out just before it is rendered.
    int done = 0;
    while (done < frames) {
        while (FNext.Valid && MsToFrame(FNext.Ms) <= FFrame) {
            Send(FNext);
            ReadNext();
        }
        qint64 until = FFrame + (frames - done);
        if (FNext.Valid)
            until = std::min(until, MsToFrame(FNext.Ms));
        const int count = int(until - FFrame);
        float* at = out + qint64(done) * Channels;
        fluid_synth_write_float(FSynth, count, at, 0, Channels, at, 1, Channels);
        done += count;
        FFrame += count;
    }
    return frames;
}
