// The MPRIS2 service of the player window: the bus name, the state a panel
// sees (taken from the transport's snapshot), its announcement when it
// changes, and the commands, which go to the transport.

#include "Mpris.h"

#include "FileExt.h"
#include "MprisAdaptors.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <cmath>

#include <unistd.h>

namespace {

QString LoopStatusOf(TTransport::TPlayMode mode) {
    switch (mode) {
    case TTransport::pmThis:
        return QStringLiteral("None");
    case TTransport::pmRepeat:
        return QStringLiteral("Track");
    default: // Default, RepeatAll and Random go on after the last entry
        return QStringLiteral("Playlist");
    }
}

bool SameState(const TMprisService::TState& a, const TMprisService::TState& b) {
    return a.Status == b.Status && a.PlayMode == b.PlayMode && a.Can == b.Can &&
           a.Open == b.Open && a.Length == b.Length && a.FileName == b.FileName &&
           a.Volume == b.Volume;
}

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

TMprisService::TMprisService(TTransport* transport, const QDBusConnection& connection)
    : FTransport(transport), FConnection(connection) {
    if (!FConnection.isConnected())
        return;
    FRoot = new TMprisRootAdaptor(this);
    FPlayer = new TMprisPlayerAdaptor(this);
    FState = StateOf(FTransport->Snapshot());
    if (FState.Open)
        FState.Track = 1;
    if (!FConnection.registerObject(QString::fromLatin1(ObjectPath), this,
                                    QDBusConnection::ExportAdaptors))
        return;
    FTransport->Listen({[this] { Update(true); }, [this] { emit FPlayer->Seeked(Position()); }});
    RequestName(QString::fromLatin1(BaseName), true);
}

TMprisService::~TMprisService() {
    if (!FPlayer)
        return;
    FTransport->Listen({});
    FConnection.unregisterObject(QString::fromLatin1(ObjectPath));
    if (!FBusName.isEmpty()) {
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << FBusName;
        FConnection.send(release);
    }
}

// The name is asked for without waiting: a slow bus holds up nothing. A
// name that another program holds is not queued for; the second instance
// takes the name with its process id instead.
void TMprisService::RequestName(const QString& name, bool first) {
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    constexpr uint DoNotQueue = 4;
    request << name << DoNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(FConnection.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name, first](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                constexpr uint PrimaryOwner = 1;
                constexpr uint AlreadyOwner = 4;
                if (!reply.isError() &&
                    (reply.value() == PrimaryOwner || reply.value() == AlreadyOwner))
                    FBusName = name;
                else if (first)
                    RequestName(name + QStringLiteral(".instance") + QString::number(::getpid()),
                                false);
            });
}

// ---- the state

// A file open can be paused, also while it is paused or stopped already
// (the pause then does nothing), as it can be played. The bar seeks only in
// an open file with a length.
TMprisService::TState TMprisService::StateOf(const TTransport::TSnapshot& now) const {
    TState s;
    s.Status = now.Status;
    s.PlayMode = now.PlayMode;
    s.Can = (now.CanPlay ? canPlay : 0) | (now.Open ? canPause : 0) |
            (now.CanGoNext ? canGoNext : 0) | (now.CanGoPrevious ? canGoPrevious : 0) |
            (now.Open && now.Length > 0 ? canSeek : 0);
    s.Open = now.Open;
    if (s.Open) {
        s.FileName = now.FileName;
        s.Length = now.Length;
    }
    s.Track = FState.Track;
    s.Volume = now.Volume;
    return s;
}

// Runs after every poll: a snapshot of a few flags and a path, which shares
// its bytes with the last state's while nothing changed.
//
// A window behind its player is in the middle of a change that the next
// poll shows: at a natural end the poll's end-of-track step has played the
// next file while the controls still show the stop, and a track that ends
// during a poll is seen by the player before the controls. Until the window
// has caught up (a few polls at most) what its controls and the open file
// showed stays as it was, so that a panel sees no stop that never happened;
// the play mode and the volume, which do not wait for a poll, are taken.
void TMprisService::Update(bool polled) {
    const TTransport::TSnapshot snapshot = FTransport->Snapshot();
    TState now = StateOf(snapshot);
    if (snapshot.Behind && FHeldPolls < MaxHeldPolls) {
        FHeldPolls += polled ? 1 : 0;
        now.Status = FState.Status;
        now.Can = FState.Can;
        now.Open = FState.Open;
        now.FileName = FState.FileName;
        now.Length = FState.Length;
    } else {
        FHeldPolls = 0;
    }
    if (SameState(now, FState))
        return;
    const TState old = FState;
    FState = std::move(now);
    if (FState.Open != old.Open || FState.FileName != old.FileName)
        ++FState.Track;
    Announce(old);
}

const TMprisService::TState& TMprisService::State() {
    if (FPlayer)
        Update();
    return FState;
}

void TMprisService::Announce(const TState& old) {
    const TState& s = FState;
    QVariantMap changed;
    if (s.Status != old.Status)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    if (LoopStatusOf(s.PlayMode) != LoopStatusOf(old.PlayMode))
        changed.insert(QStringLiteral("LoopStatus"), LoopStatusOf(s.PlayMode));
    if ((s.PlayMode == TTransport::pmRandom) != (old.PlayMode == TTransport::pmRandom))
        changed.insert(QStringLiteral("Shuffle"), s.PlayMode == TTransport::pmRandom);
    const struct {
        TCan Bit;
        const char* Name;
    } cans[] = {{canPlay, "CanPlay"},
                {canPause, "CanPause"},
                {canGoNext, "CanGoNext"},
                {canGoPrevious, "CanGoPrevious"},
                {canSeek, "CanSeek"}};
    for (const auto& can : cans)
        if ((s.Can & can.Bit) != (old.Can & can.Bit))
            changed.insert(QString::fromLatin1(can.Name), bool(s.Can & can.Bit));
    if (s.Track != old.Track || s.Length != old.Length)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    if (s.Volume != old.Volume)
        changed.insert(QStringLiteral("Volume"), s.Volume);
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(ObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << PlayerInterface << changed << QStringList();
    FConnection.send(signal);
}

QString TMprisService::PlaybackStatus() {
    switch (State().Status) {
    case TTransport::stPlaying:
        return QStringLiteral("Playing");
    case TTransport::stPaused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QString TMprisService::LoopStatus() {
    return LoopStatusOf(State().PlayMode);
}

bool TMprisService::Shuffle() {
    return State().PlayMode == TTransport::pmRandom;
}

QDBusObjectPath TMprisService::TrackId() {
    return QDBusObjectPath(QStringLiteral("/org/sonello/Sonello/Track/") +
                           QString::number(State().Track));
}

// The file open in the player: its name as the window's title shows it,
// its address byte for byte, and its length.
QVariantMap TMprisService::Metadata() {
    const TState& s = State();
    QVariantMap metadata;
    if (!s.Open)
        return metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId()));
    if (s.Length > 0)
        metadata.insert(QStringLiteral("mpris:length"), qlonglong(s.Length) * 1000);
    QByteArray name = s.FileName.mid(s.FileName.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    metadata.insert(QStringLiteral("xesam:title"), FileNameText(name));
    metadata.insert(QStringLiteral("xesam:url"),
                    QString::fromLatin1("file://" + s.FileName.toPercentEncoding("/")));
    return metadata;
}

double TMprisService::Volume() {
    return State().Volume;
}

qlonglong TMprisService::Position() {
    return State().Open ? qlonglong(FTransport->Snapshot().Position) * 1000 : 0;
}

// ---- the commands

void TMprisService::Command(std::function<void()> command) {
    QTimer::singleShot(0, this, std::move(command));
}

void TMprisService::Raise() {
    Command([t = FTransport] { t->Raise(); });
}

void TMprisService::Quit() {
    Command([t = FTransport] { t->Quit(); });
}

void TMprisService::Play() {
    Command([t = FTransport] { t->Play(); });
}

void TMprisService::Pause() {
    Command([t = FTransport] { t->Pause(); });
}

// Play and pause share one place on the bottom bar: a click reaches the one
// shown.
void TMprisService::PlayPause() {
    Command([t = FTransport] {
        if (t->Snapshot().CanPause)
            t->Pause();
        else
            t->Play();
    });
}

void TMprisService::Stop() {
    Command([t = FTransport] { t->Stop(); });
}

void TMprisService::Next() {
    Command([t = FTransport] { t->Next(); });
}

void TMprisService::Previous() {
    Command([t = FTransport] { t->Previous(); });
}

// A seek goes the position bar's way, to a place in ms: a playing file
// plays on from there, a paused one stays stopped there. Past either end it
// goes to the end, where the poll applies the play mode as after a drag of
// the bar's button to its right end.
void TMprisService::Seek(qlonglong offset) {
    Command([this, offset] {
        if (!(State().Can & canSeek))
            return;
        const TTransport::TSnapshot now = FTransport->Snapshot();
        FTransport->SeekTo(
            int(qBound(0LL, now.Position + offset / 1000, qlonglong(now.Length))));
    });
}

// Only in the track named, and only inside it.
void TMprisService::SetPosition(const QDBusObjectPath& track, qlonglong at) {
    Command([this, track, at] {
        if (!(State().Can & canSeek) || track != TrackId() || at < 0 ||
            at > qlonglong(FState.Length) * 1000)
            return;
        FTransport->SeekTo(int(at / 1000));
    });
}

// "None" stops after the track, "Track" repeats it, "Playlist" goes on
// after the last entry (RepeatAll, unless the mode already does).
void TMprisService::SetLoopStatus(const QString& status) {
    Command([this, status] {
        const TTransport::TPlayMode mode = FTransport->Snapshot().PlayMode;
        if (status == QLatin1String("None"))
            FTransport->SetPlayMode(TTransport::pmThis);
        else if (status == QLatin1String("Track"))
            FTransport->SetPlayMode(TTransport::pmRepeat);
        else if (status == QLatin1String("Playlist") &&
                 (mode == TTransport::pmThis || mode == TTransport::pmRepeat))
            FTransport->SetPlayMode(TTransport::pmRepeatAll);
    });
}

void TMprisService::SetShuffle(bool shuffle) {
    Command([this, shuffle] {
        const TTransport::TPlayMode mode = FTransport->Snapshot().PlayMode;
        if (shuffle && mode != TTransport::pmRandom)
            FTransport->SetPlayMode(TTransport::pmRandom);
        else if (!shuffle && mode == TTransport::pmRandom)
            FTransport->SetPlayMode(TTransport::pmDefault);
    });
}

void TMprisService::SetRate(double rate) {
    if (rate == 0.0)
        Pause();
}

// Outside 0 to 1 the nearer end: the program plays no louder than the file.
void TMprisService::SetVolume(double volume) {
    if (std::isnan(volume))
        return;
    FTransport->SetVolume(qBound(0.0, volume, 1.0));
    Update();
}
