#pragma once
// What the player was asked, how it answered and how long it took, on the
// logging category "sonello.player" at debug level: off unless switched on,
// for example with QT_LOGGING_RULES="sonello.player.debug=true". For finding
// out afterwards what a run did; costs a flag test when off.

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(PlayerTrace)

// One call, logged when it returns or raises, with its time.
class TTracedCall {
public:
    explicit TTracedCall(const char* name, const QByteArray& detail = {});
    ~TTracedCall();
    TTracedCall(const TTracedCall&) = delete;
    TTracedCall& operator=(const TTracedCall&) = delete;

private:
    const char* FName;
    QByteArray FDetail;
    QElapsedTimer FTimer; // not started while the trace is off
    int FExceptions = 0;
};
