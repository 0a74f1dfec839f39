// SPDX-License-Identifier: MIT
// The signals of a run. Handlers only note what happened or, for the signals that end the
// process, put the terminal and the temporary files right first; everything else is done
// by the run at its next step.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "host/process.h"

namespace host {

// Installs the handlers of a run: Ctrl-C is noted (unless the process was started with it
// ignored, as a background command of a shell is) and breaks a file operation that waits;
// SIGTERM, SIGHUP and SIGQUIT restore the terminal and remove the temporary files before
// they take their usual effect; Ctrl-Z restores the terminal before the process stops and
// sets it again when it goes on; a resize of the terminal is noted. SIGPIPE and SIGXFSZ
// are ignored, so that a closed pipe or a file-size limit fails a write instead of
// killing the process, and so is SIGTTOU, so that a run put into the background is not
// stopped by its terminal.
void installRunSignals();

// True once Ctrl-C has been pressed.
bool breakRequested();

// True once since the terminal's size changed or the process went on after a stop (the
// screen is to be drawn anew); the call clears it.
bool takeRedrawRequest();

// A mapped input that shrinks under the reader, or whose device fails, raises SIGBUS. From
// then on a SIGBUS inside a window that noteMappedWindow named is noted, and the faulting
// page reads as zeros, so that the read goes on to the window's end and the next read of
// the input fails with 162: the run ends through its own end, log record and all. A SIGBUS
// anywhere else ends the process with `report` on the standard output and `status` as exit
// code, the terminal's settings restored and the temporary files removed; `report` is copied.
void installInputFaultReport(std::string_view report, ExitStatus status);

// The window of a mapped input that is being read, and its end.
void noteMappedWindow(const void* start, size_t length);
void forgetMappedWindow(const void* start);

// True once a mapped input could not be read (a SIGBUS in its window).
bool inputFaultNoted();

// Memory that cannot be had ends the process at once from then on: the terminal's
// settings restored, the temporary files removed, `report` on the standard output and
// `status` as exit code, without needing memory to get there.
void installOutOfMemoryReport(std::string_view report, ExitStatus status);

// Ends the process with that report, for memory that the host's own calls could not have
// (they tell it by an error, not by a failed allocation of the program's).
[[noreturn]] void endOutOfMemory();

// While the files take their names one after the other, SIGTERM, SIGHUP and SIGQUIT are
// held back, so that no end by a signal comes between the two renames; a signal that
// came meanwhile takes effect when they are released.
void holdEndingSignals();
void releaseEndingSignals();

// The temporary files that an end by a signal or for want of memory removes.
void noteTemporaryFile(const std::string& path);
void forgetTemporaryFile(const std::string& path);

// Starts `work` on a thread of its own that takes none of the signals sent to the process:
// they come to the run's thread, whose handlers and held signals expect them there. The
// faults of the thread's own accesses (a SIGBUS in a mapped input) stay its own. Throws
// std::system_error when the thread cannot be started.
std::thread startQuietThread(std::function<void()> work);

}  // namespace host
