#pragma once
// One open medium in a GStreamer playbin, audio only, with the state the
// player reports kept cheaply: the mode is ours, and the position while
// playing comes from the pipeline clock. The end of the stream and errors
// arrive through a bus handler that only sets flags; they are taken over on
// the next call from the UI thread.

#include "MediaPlayer.h"

#include <gst/gst.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// Calls gst_init once.
void InitGStreamer();

class TPlaybackPipeline {
public:
    TPlaybackPipeline() = default;
    ~TPlaybackPipeline();
    TPlaybackPipeline(const TPlaybackPipeline&) = delete;
    TPlaybackPipeline& operator=(const TPlaybackPipeline&) = delete;

    // Builds the pipeline for uri and brings it to rest at position 0. The
    // audio goes to the element(s) that sinkDescription describes in
    // gst-launch syntax, or to the system's default output when it is empty;
    // a default output that turns out to be a stand-in that plays nothing
    // counts as a failure. sourceSetup, when set, configures the source
    // element. False with GStreamer's error text (or ours) in *error.
    bool Open(const QByteArray& uri, const QByteArray& sinkDescription,
              std::function<void(GstElement*)> sourceSetup, QString* error);

    // The duration the pipeline knows at rest, whole ms; -1 when unknown.
    int DurationMs() const;
    // The length reported to the user; the position never goes past it and
    // equals it at the natural end.
    void SetLength(int ms) { FLengthMs = ms; }

    void Play();
    void Pause(TMPModes restingMode); // mpPaused or mpStopped
    void Seek(int ms);                // leaves mpStopped at ms
    TMPModes Mode();
    int Position();

private:
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void TakeOverBusNews();
    gint64 PlayingPositionNs() const;
    void LeavePlaying(gint64 positionNs);
    bool WaitForState(GstClockTime timeout) const;
    bool Reprime();

    GstElement* FPipeline = nullptr;
    GstElement* FDefaultSink = nullptr; // the autoaudiosink, when used
    std::function<void(GstElement*)> FSourceSetup;

    TMPModes FMode = mpStopped;
    int FLengthMs = 0;
    gint64 FPositionNs = 0;             // at rest: the position; playing: where playing began
    GstClockTime FStartRunningTime = 0; // running time at which playing began
    GstClock* FClock = nullptr;         // while playing
    GstClockTime FBaseTime = 0;         // while playing
    bool FBroken = false;               // an error stopped the stream

    // Written by the bus handler on GStreamer's threads.
    std::atomic<bool> FEosPending{false};
    std::atomic<bool> FErrorPending{false};
    std::mutex FTextLock;
    QString FErrorText;
    QString FWarningText;
};
