#include "common/CloseSignals.h"

#include <QCoreApplication>
#include <QObject>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace common {

#ifdef Q_OS_UNIX

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending = 0;

void onSignal(int)
{
    if (g_pending)
        _exit(128 + SIGTERM);
    g_pending = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

} // namespace

void catchCloseSignals()
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A launcher may hold the close signals back while it starts the program, so that none can
    // arrive before they are caught; from here on a request is caught and kept.
    sigset_t closeSignals;
    sigemptyset(&closeSignals);
    sigaddset(&closeSignals, SIGTERM);
    sigaddset(&closeSignals, SIGINT);
    sigaddset(&closeSignals, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &closeSignals, nullptr);
}

void onCloseSignal(std::function<void()> onRequest)
{
    catchCloseSignals();
    if (g_pipe[1] < 0)
        return;
    // A byte written before the notifier exists stays in the socket and wakes it on the first
    // turn of the event loop.
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, onRequest] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &byte, 1);
        notifier->setEnabled(false);
        onRequest();
    });
}

#else

void catchCloseSignals() {}

void onCloseSignal(std::function<void()> onRequest)
{
    // On Windows a GUI program is ended through its window (WM_CLOSE) or the session end, which
    // Qt delivers as a close event or aboutToQuit.
    Q_UNUSED(onRequest);
}

#endif

} // namespace common
