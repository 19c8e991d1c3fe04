/*
 * Times a scope from constructor to destructor; a started timer doubles as the record that tracing
 * was on at the start.
 */
#include "PlayerTrace.h"

#include <exception>

Q_LOGGING_CATEGORY(PlayerTrace, "sonello.player", QtInfoMsg)

TTracedCall::TTracedCall(const char* name, const QByteArray& detail) : FName(name) {
    if (!PlayerTrace().isDebugEnabled())
        return;
    FDetail = detail;
    FExceptions = std::uncaught_exceptions();
    FTimer.start();
}

TTracedCall::~TTracedCall() {
    if (!FTimer.isValid())
        return;
    // Compared with the count at entry, so a call made during an unwind already running (1 and 1)
    // still logs "done".
    const bool raised = std::uncaught_exceptions() > FExceptions;
    qCDebug(PlayerTrace, "%s%s%s: %s after %.1f ms", FName, FDetail.isEmpty() ? "" : " ",
            FDetail.constData(), raised ? "raised" : "done", double(FTimer.nsecsElapsed()) / 1e6);
}
