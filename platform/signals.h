#pragma once
// Process-wide signal dispositions that programs of this project set up once at
// start, before any thread is started.
#include <filesystem>

namespace platform {

// Ignores SIGPIPE for the whole process: a write to a connection the peer has
// closed then fails with EPIPE, which the writer reports, instead of ending the
// process without a word. 0, or the errno of the failure.
int IgnoreBrokenPipe();

// Sets SIGCHLD to its default: a disposition of "ignore" inherited from the starting
// process would make the kernel reap every child unasked, so that no wait could
// learn how a child ended. 0, or the errno of the failure.
int DefaultChildSignal();

// When SIGTERM, SIGHUP or SIGINT arrives, the folder and the files directly in it are
// removed before the signal ends the process as it would have (a signal the process
// ignores stays ignored). One folder per process: a later call names another one.
// 0, or the errno of the failure.
int RemoveFolderWhenSignalled(const std::filesystem::path& folder);

}  // namespace platform
