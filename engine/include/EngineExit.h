#pragma once
// The end of the program with pipelines that may still be closing on
// threads of their own (a sound server that hangs holds them).

// Waits until no pipeline is left closing, or waitMs at most, flushes the
// standard streams and ends the process with status. Runs no destructors of
// static objects and no exit handlers: a thread still closing a pipeline
// may be using them.
[[noreturn]] void ExitAfterPipelines(int status, int waitMs = 1000);
