#pragma once
// Turns a request to end the program from outside (SIGTERM, SIGINT, SIGHUP on Unix; console close
// on Windows) into a call on the main thread, so a program ends exactly as when its window is
// closed: settings and logs are stored. A second request while the first is handled ends the
// program at once.
#include <functional>

namespace common {

// Installs the handler once per process; onRequest runs on the thread of the event loop.
void installCloseSignalHandler(std::function<void()> onRequest);

} // namespace common
