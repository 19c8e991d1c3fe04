#pragma once
// How long a thread waited for a processor: the part of its wall time in
// which it could have run but did not, because others had the processors.
// The kernel keeps it per thread ("run_delay", the second field of
// /proc/<pid>/task/<tid>/schedstat), next to the time the thread ran. What
// is neither is time the thread slept: in the kernel on I/O, on a lock, in a
// call into a file system that does not answer.
//
// A wait that is still going on is added to the count only when the thread
// gets a processor again, so a thread that is runnable right now may be
// waiting for longer than its count says; ThreadWait tells that state.
//
// Where the kernel keeps no such count (no /proc, or a kernel without
// scheduler statistics) the waits read as 0: time then counts as wall time.

#include <QtGlobal>

#include <optional>

#include <sys/types.h>

// The calling thread's own wait so far, in ns. Cheap: one read of a file
// that the thread keeps open.
qint64 OwnRunQueueWaitNs();

// The calling thread's id, as /proc/self/task names it.
pid_t OwnThreadId();

struct TThreadWait {
    bool Runnable = false; // running, or waiting for a processor
    qint64 WaitNs = 0;     // run-queue wait so far, as OwnRunQueueWaitNs
};

// The state and wait of a thread of this process; nothing when the thread
// has ended or its state cannot be read.
std::optional<TThreadWait> ThreadWait(pid_t tid);
