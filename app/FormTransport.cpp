// The transport as the poll timer leaves it in the window's controls and
// module-level state, and the commands through the window's own handlers.

#include "FormTransport.h"

#include "Application.h"
#include "ControlWatch.h"
#include "MediaPlayer.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QLoggingCategory>

namespace {

// The shown indicator is the play mode.
TTransport::TPlayMode PlayModeOf(const TForm1* f) {
    if (!f->PlayModeThisBtn->isHidden())
        return TTransport::pmThis;
    if (!f->PlayModeRepeatBtn->isHidden())
        return TTransport::pmRepeat;
    if (!f->PlayModeRepeatAllBtn->isHidden())
        return TTransport::pmRepeatAll;
    if (!f->PlayModeRandomBtn->isHidden())
        return TTransport::pmRandom;
    return TTransport::pmDefault;
}

// The pause button shows only while the last poll saw the file playing; the
// stop button is enabled while it was playing or paused.
TTransport::TStatus StatusOf(const TForm1* f) {
    if (!f->PauseBtn->isHidden())
        return TTransport::stPlaying;
    return f->StopBtn->isEnabled() ? TTransport::stPaused : TTransport::stStopped;
}

// Whether the controls show the player as the poll shows mode: the status
// and whether a file is open and usable.
bool ShowsMode(const TTransport::TSnapshot& s, TMPModes mode) {
    const TTransport::TStatus status = mode == mpPlaying  ? TTransport::stPlaying
                                       : mode == mpPaused ? TTransport::stPaused
                                                          : TTransport::stStopped;
    const bool active = mode == mpStopped || mode == mpPlaying || mode == mpPaused;
    return s.Status == status && s.Open == active;
}

// Commands from outside that the window did not take, at debug level: off
// unless switched on (QT_LOGGING_RULES="sonello.transport.debug=true").
Q_LOGGING_CATEGORY(TransportTrace, "sonello.transport", QtInfoMsg)

// A command runs as a click would: not while a modal box is open or a mouse
// button is held, when the window takes no click either.
template <class F> void Click(const char* name, const QAction* item, F&& handler) {
    const char* refusal = item && !item->isEnabled()               ? "its item is disabled"
                          : QApplication::activeModalWidget()       ? "a box is open"
                          : QGuiApplication::mouseButtons() != Qt::NoButton ? "a mouse button is held"
                                                                    : nullptr;
    if (refusal) {
        qCDebug(TransportTrace, "%s not taken: %s", name, refusal);
        return;
    }
    qCDebug(TransportTrace, "%s", name);
    Guarded(std::forward<F>(handler));
}

} // namespace

TFormTransport::TFormTransport(TForm1* form)
    : FForm(form),
      FControls(new TControlWatch(
          form,
          {form->PlayBtn, form->PauseBtn, form->StopBtn, form->NextBtn, form->PreviousBtn,
           form->PlayModeThisBtn, form->PlayModeRepeatBtn, form->PlayModeRepeatAllBtn,
           form->PlayModeRandomBtn},
          {form->PauseItem})) {}

TFormTransport::~TFormTransport() {
    FForm->OnPolled = nullptr;
    FForm->OnSeeked = nullptr;
}

// Play and pause share one place on the bottom bar; the menu items say
// which of them a click reaches. The pause button is enabled while a file is
// open and usable, also while it is hidden.
TTransport::TSnapshot TFormTransport::Read() const {
    const TForm1* f = FForm;
    TSnapshot s;
    s.Status = StatusOf(f);
    s.PlayMode = PlayModeOf(f);
    s.CanPlay = f->PlayBtn->isEnabled();
    s.CanPause = f->PauseItem->isEnabled();
    s.CanGoNext = f->NextBtn->isEnabled();
    s.CanGoPrevious = f->PreviousBtn->isEnabled();
    s.Open = f->PauseBtn->isEnabled();
    if (s.Open) {
        s.FileName = CurrentFile ? CurrentFile->FileName : QByteArray();
        s.Length = CurLength;
    }
    return s;
}

// A snapshot is taken after every poll, and most polls change neither a
// control it reads nor the open file. The controls are cold in memory a
// tick later, so they are read again only when one of them has
// changed, whoever changed it; the file and its length are module state and
// cheap to read, and the player answers for its mode and volume at once.
TTransport::TSnapshot TFormTransport::Snapshot() const {
    if (FControls->Changed()) {
        FControls->Forget();
        FLast = Read();
    } else if (FLast.Open) {
        FLast.FileName = CurrentFile ? CurrentFile->FileName : QByteArray();
        FLast.Length = CurLength;
    }
    FLast.Position = CurPosition;
    FLast.Behind = !ShowsMode(FLast, FForm->MediaPlayer->Mode());
    FLast.Volume = FForm->MediaPlayer->Volume();
    return FLast;
}

void TFormTransport::Listen(TListener listener) {
    FForm->OnPolled = std::move(listener.Polled);
    FForm->OnSeeked = std::move(listener.Seeked);
}

void TFormTransport::Raise() {
    TForm1* f = FForm;
    f->setWindowState(f->windowState() & ~Qt::WindowMinimized);
    f->raise();
    f->activateWindow();
}

void TFormTransport::Quit() {
    Click("Quit", nullptr, [f = FForm] { f->QuitMenuClick(f->QuitMenu); });
}

void TFormTransport::Play() {
    Click("Play", FForm->PlayItem, [f = FForm] { f->PlayBtnClick(f->PlayBtn); });
}

void TFormTransport::Pause() {
    Click("Pause", FForm->PauseItem, [f = FForm] { f->PauseBtnClick(f->PauseBtn); });
}

void TFormTransport::Stop() {
    Click("Stop", FForm->StopItem, [f = FForm] { f->StopBtnClick(f->StopBtn); });
}

void TFormTransport::Next() {
    Click("Next", FForm->NextItem, [f = FForm] { f->NextBtnClick(f->NextBtn); });
}

void TFormTransport::Previous() {
    Click("Previous", FForm->PreviousItem, [f = FForm] { f->PreviousBtnClick(f->PreviousBtn); });
}

void TFormTransport::SeekTo(int ms) {
    Click("SeekTo", nullptr, [f = FForm, ms] {
        f->BeginSeek();
        CurPosition = ms;
        f->EndSeek();
    });
}

void TFormTransport::SetVolume(double volume) {
    FForm->MediaPlayer->SetVolume(volume);
}

// Each mode's menu item is bound to the handler named after the indicator
// before it in the cycle.
void TFormTransport::SetPlayMode(TPlayMode mode) {
    Click("SetPlayMode", nullptr, [f = FForm, mode] {
        switch (mode) {
        case pmDefault:
            f->PlayModeRandomBtnClick(f->PlayModeDefaultItem);
            break;
        case pmThis:
            f->PlayModeDefaultBtnClick(f->PlayModeThisItem);
            break;
        case pmRepeat:
            f->PlayModeThisBtnClick(f->PlayModeRepeatItem);
            break;
        case pmRepeatAll:
            f->PlayModeRepeatBtnClick(f->PlayModeRepeatAllItem);
            break;
        case pmRandom:
            f->PlayModeRepeatAllBtnClick(f->PlayModeRandomItem);
            break;
        }
    });
}
