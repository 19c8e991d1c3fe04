#pragma once
// The main window as the media keys and panels see it.

#include "Transport.h"

class TControlWatch;
class TForm1;

class TFormTransport : public TTransport {
public:
    explicit TFormTransport(TForm1* form);
    ~TFormTransport() override;

    TSnapshot Snapshot() const override;
    void Listen(TListener listener) override;
    void Raise() override;
    void Quit() override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Next() override;
    void Previous() override;
    void SeekTo(int ms) override;
    void SetPlayMode(TPlayMode mode) override;
    void SetVolume(double volume) override;

private:
    TSnapshot Read() const;

    TForm1* FForm;
    TControlWatch* FControls; // a child of the window
    mutable TSnapshot FLast;
};
