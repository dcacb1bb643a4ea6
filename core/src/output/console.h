#pragma once
// The console's output, written by a thread of its own. A console can stop
// taking output for as long as its user likes: a click into the classic
// Windows console starts a selection that holds every write until it is
// cleared, and a terminal's flow control can hold it too. Only that thread
// waits then; the run that prints, and the keys thread, go on.
#include <cstdio>
#include <string>

namespace quarv::console {

// Queues `text` for `stream` (standard output or standard error) and returns
// at once. The texts of all threads reach their streams whole, in the order
// of the calls. Should the thread not start, the caller writes, as before.
void write(std::FILE* stream, std::string text);

// Waits until everything queued so far is written and flushed. The process's
// normal end waits the same way, so that its last lines come out before its
// exit code.
void flush();

}  // namespace quarv::console
