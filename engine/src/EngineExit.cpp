/*
 * Gives lingering pipelines a bounded time to finish, then ends the process without destructors.
 */
#include "EngineExit.h"

#include "PipelineWorker.h"

#include <cstdio>
#include <unistd.h>

void ExitAfterPipelines(int status, int waitMs) {
    TPipelineWorker::WaitForLingering(DeadlineIn(waitMs));
    // _exit does not flush stdio buffers.
    std::fflush(nullptr);
    ::_exit(status);
}
