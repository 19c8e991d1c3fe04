// The MPRIS2 service of the main window: the bus name, the state a panel
// sees (taken from the controls the poll timer keeps), its announcement when
// it changes, and the commands, which go through the window's own handlers.

#include "Mpris.h"

#include "Application.h"
#include "ControlWatch.h"
#include "FileExt.h"
#include "MprisAdaptors.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <unistd.h>

namespace {

enum : quint8 { pmDefault, pmThis, pmRepeat, pmRepeatAll, pmRandom };

// The shown indicator is the play mode.
quint8 PlayModeOf(const TForm1* f) {
    if (!f->PlayModeThisBtn->isHidden())
        return pmThis;
    if (!f->PlayModeRepeatBtn->isHidden())
        return pmRepeat;
    if (!f->PlayModeRepeatAllBtn->isHidden())
        return pmRepeatAll;
    if (!f->PlayModeRandomBtn->isHidden())
        return pmRandom;
    return pmDefault;
}

// The pause button shows only while the last poll saw the file playing; the
// stop button is enabled while it was playing or paused.
TMprisService::TStatus StatusOf(const TForm1* f) {
    if (!f->PauseBtn->isHidden())
        return TMprisService::stPlaying;
    return f->StopBtn->isEnabled() ? TMprisService::stPaused : TMprisService::stStopped;
}

// The pause button is enabled while a file is open and usable.
bool OpenOf(const TForm1* f) {
    return f->PauseBtn->isEnabled();
}

// The bar seeks only in an open file with a length.
quint8 CanOf(const TForm1* f) {
    return (f->PlayBtn->isEnabled() ? TMprisService::canPlay : 0) |
           (f->PauseBtn->isEnabled() ? TMprisService::canPause : 0) |
           (f->NextBtn->isEnabled() ? TMprisService::canGoNext : 0) |
           (f->PreviousBtn->isEnabled() ? TMprisService::canGoPrevious : 0) |
           (OpenOf(f) && CurLength > 0 ? TMprisService::canSeek : 0);
}

const QByteArray& OpenFileName() {
    static const QByteArray none;
    return CurrentFile ? CurrentFile->FileName : none;
}

QString LoopStatusOf(quint8 mode) {
    switch (mode) {
    case pmThis:
        return QStringLiteral("None");
    case pmRepeat:
        return QStringLiteral("Track");
    default: // Default, RepeatAll and Random go on after the last entry
        return QStringLiteral("Playlist");
    }
}

const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

TMprisService::TMprisService(TForm1* form, const QDBusConnection& connection)
    : FForm(form), FConnection(connection) {
    if (!FConnection.isConnected())
        return;
    FRoot = new TMprisRootAdaptor(this);
    FPlayer = new TMprisPlayerAdaptor(this);
    FControls = new TControlWatch(
        this,
        {FForm->PlayBtn, FForm->PauseBtn, FForm->StopBtn, FForm->NextBtn, FForm->PreviousBtn,
         FForm->PlayModeThisBtn, FForm->PlayModeRepeatBtn, FForm->PlayModeRepeatAllBtn,
         FForm->PlayModeRandomBtn},
        {});
    FState = Sample();
    if (FState.Open)
        FState.Track = 1;
    if (!FConnection.registerObject(QString::fromLatin1(ObjectPath), this,
                                    QDBusConnection::ExportAdaptors))
        return;
    FForm->OnPolled = [this] { Update(); };
    FForm->OnSeeked = [this] { emit FPlayer->Seeked(Position()); };
    RequestName(QString::fromLatin1(BaseName), true);
}

TMprisService::~TMprisService() {
    if (!FPlayer)
        return;
    FForm->OnPolled = nullptr;
    FForm->OnSeeked = nullptr;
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

// The full comparison: a few flags and one comparison of a path, which
// shares its bytes with the last state's while nothing changed.
bool TMprisService::Changed() const {
    const TState& s = FState;
    const bool open = OpenOf(FForm);
    return open != s.Open || StatusOf(FForm) != s.Status || PlayModeOf(FForm) != s.PlayMode ||
           CanOf(FForm) != s.Can ||
           (open && (CurLength != s.Length || OpenFileName() != s.FileName));
}

TMprisService::TState TMprisService::Sample() const {
    TState s;
    s.Status = StatusOf(FForm);
    s.PlayMode = PlayModeOf(FForm);
    s.Can = CanOf(FForm);
    s.Open = OpenOf(FForm);
    if (s.Open) {
        s.FileName = OpenFileName();
        s.Length = CurLength;
    }
    s.Track = FState.Track;
    return s;
}

void TMprisService::Update() {
    // Most polls change neither a control that the state is read from nor
    // the open file, and the controls need not be asked for that: they
    // are cold in memory after a millisecond, and it runs after every poll.
    if (!FControls->Changed() &&
        (!FState.Open || (CurLength == FState.Length && OpenFileName() == FState.FileName)))
        return;
    FControls->Forget();
    if (!Changed())
        return;
    const TState old = FState;
    FState = Sample();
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
    if ((s.PlayMode == pmRandom) != (old.PlayMode == pmRandom))
        changed.insert(QStringLiteral("Shuffle"), s.PlayMode == pmRandom);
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
    case stPlaying:
        return QStringLiteral("Playing");
    case stPaused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QString TMprisService::LoopStatus() {
    return LoopStatusOf(State().PlayMode);
}

bool TMprisService::Shuffle() {
    return State().PlayMode == pmRandom;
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

qlonglong TMprisService::Position() {
    return State().Open ? qlonglong(CurPosition) * 1000 : 0;
}

// ---- the commands

void TMprisService::Command(std::function<void()> handler) {
    QTimer::singleShot(0, this, [handler = std::move(handler)] {
        if (QApplication::activeModalWidget() || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        Guarded(handler);
    });
}

void TMprisService::Raise() {
    QTimer::singleShot(0, this, [f = FForm] {
        f->setWindowState(f->windowState() & ~Qt::WindowMinimized);
        f->raise();
        f->activateWindow();
    });
}

void TMprisService::Quit() {
    Command([f = FForm] { f->QuitMenuClick(f->QuitMenu); });
}

// Play and pause share one place on the bottom bar: a click reaches the one
// shown, and only while it is enabled (its menu item says both).
void TMprisService::Play() {
    Command([f = FForm] {
        if (f->PlayItem->isEnabled())
            f->PlayBtnClick(f->PlayBtn);
    });
}

void TMprisService::Pause() {
    Command([f = FForm] {
        if (f->PauseItem->isEnabled())
            f->PauseBtnClick(f->PauseBtn);
    });
}

void TMprisService::PlayPause() {
    Command([f = FForm] {
        if (f->PauseItem->isEnabled())
            f->PauseBtnClick(f->PauseBtn);
        else if (f->PlayItem->isEnabled())
            f->PlayBtnClick(f->PlayBtn);
    });
}

void TMprisService::Stop() {
    Command([f = FForm] {
        if (f->StopItem->isEnabled())
            f->StopBtnClick(f->StopBtn);
    });
}

void TMprisService::Next() {
    Command([f = FForm] {
        if (f->NextItem->isEnabled())
            f->NextBtnClick(f->NextBtn);
    });
}

void TMprisService::Previous() {
    Command([f = FForm] {
        if (f->PreviousItem->isEnabled())
            f->PreviousBtnClick(f->PreviousBtn);
    });
}

// A seek goes the position bar's way, to a place in ms: a playing file
// plays on from there, a paused one stays stopped there. Past either end it
// goes to the end, where the poll applies the play mode as after a drag of
// the bar's button to its right end.
void TMprisService::Seek(qlonglong offset) {
    Command([this, offset] {
        if (!(State().Can & canSeek))
            return;
        const qlonglong target = qBound(0LL, CurPosition + offset / 1000, qlonglong(CurLength));
        FForm->BeginSeek();
        CurPosition = int(target);
        FForm->EndSeek();
    });
}

// Only in the track named, and only inside it.
void TMprisService::SetPosition(const QDBusObjectPath& track, qlonglong at) {
    Command([this, track, at] {
        if (!(State().Can & canSeek) || track != TrackId() || at < 0 ||
            at > qlonglong(CurLength) * 1000)
            return;
        FForm->BeginSeek();
        CurPosition = int(at / 1000);
        FForm->EndSeek();
    });
}

// The play modes through the handlers of their menu items: "None" stops
// after the track, "Track" repeats it, "Playlist" goes on after the last
// entry (RepeatAll, unless the mode already does).
void TMprisService::SetLoopStatus(const QString& status) {
    Command([f = FForm, status] {
        const quint8 mode = PlayModeOf(f);
        if (status == QLatin1String("None"))
            f->PlayModeDefaultBtnClick(f->PlayModeThisItem);
        else if (status == QLatin1String("Track"))
            f->PlayModeThisBtnClick(f->PlayModeRepeatItem);
        else if (status == QLatin1String("Playlist") && (mode == pmThis || mode == pmRepeat))
            f->PlayModeRepeatBtnClick(f->PlayModeRepeatAllItem);
    });
}

void TMprisService::SetShuffle(bool shuffle) {
    Command([f = FForm, shuffle] {
        const quint8 mode = PlayModeOf(f);
        if (shuffle && mode != pmRandom)
            f->PlayModeRepeatAllBtnClick(f->PlayModeRandomItem);
        else if (!shuffle && mode == pmRandom)
            f->PlayModeRandomBtnClick(f->PlayModeDefaultItem);
    });
}
