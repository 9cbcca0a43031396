#pragma once
// Turns a request to end the program from outside (SIGTERM, SIGINT, SIGHUP on Unix; console close
// on Windows) into a call on the main thread, so a program ends exactly as when its window is
// closed: settings and logs are stored. A second request while the first is handled ends the
// program at once.
//
// A program catches the signals first thing in main(), before anything that takes time, and
// names what a request does once it can act on one: a request that arrives in between is kept
// and delivered as soon as the event loop runs.
#include <functional>

namespace common {

// Catches the close signals from now on; idempotent.
void catchCloseSignals();

// onRequest runs on the thread of the event loop for a request caught since catchCloseSignals
// (also one that arrived before this call). Call once, after the application object exists.
void onCloseSignal(std::function<void()> onRequest);

} // namespace common
