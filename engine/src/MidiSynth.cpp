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
    if (FPlayer)
        delete_fluid_player(FPlayer);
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
    // The player is timed by the samples we render, not by a system timer.
    fluid_settings_setstr(FSettings, "player.timing-source", "sample");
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
    FTotal = (qint64(lengthMs) * SampleRate + 999) / 1000;
    Restart(0);
}

qint64 TMidiSynth::TotalFrames() const {
    std::lock_guard lock(FLock);
    return FTotal;
}

void TMidiSynth::Seek(qint64 frame) {
    std::lock_guard lock(FLock);
    Restart(std::clamp<qint64>(frame, 0, FTotal));
}

// A fresh player for every start and seek: it loads the song in its first
// callback, replays the controller and program changes up to the target and
// starts there. Tick = ms in the timed song.
void TMidiSynth::Restart(qint64 frame) {
    FFrame = frame;
    if (!FSynth)
        return;
    if (FPlayer) {
        delete_fluid_player(FPlayer);
        FPlayer = nullptr;
    }
    fluid_synth_system_reset(FSynth);
    FPlayer = new_fluid_player(FSynth);
    if (!FPlayer)
        return;
    fluid_player_add_mem(FPlayer, FSong.constData(), size_t(FSong.size()));
    fluid_player_seek(FPlayer, int(frame * 1000 / SampleRate));
    fluid_player_play(FPlayer);
}

int TMidiSynth::Render(float* out, int maxFrames, qint64* start) {
    std::lock_guard lock(FLock);
    *start = FFrame;
    const int frames = int(std::min<qint64>(maxFrames, FTotal - FFrame));
    if (frames <= 0 || !FSynth)
        return 0;
    fluid_synth_write_float(FSynth, frames, out, 0, Channels, out, 1, Channels);
    FFrame += frames;
    return frames;
}
