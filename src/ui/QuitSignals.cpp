#include "QuitSignals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvandor::ui {

namespace {

// A signal handler may only write to a descriptor; the event loop reads
// the other end.
int g_SignalPipe[2] = {-1, -1};
// The exit code a signal asked for, 0 while none came.
int g_QuitCode = 0;

extern "C" void OnTerminationSignal(int signal)
{
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_SignalPipe[0], &byte, 1);
}

} // namespace

void QuitOnTerminationSignals()
{
    if (g_SignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_SignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char signal = 0;
        if (::read(g_SignalPipe[1], &signal, 1) != 1)
            return;
        // Every event loop ends, a modal box's or a drag's too, and any
        // box opened after it closes at once.
        g_QuitCode = 128 + signal;
        QCoreApplication::exit(g_QuitCode);
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

int RunEventLoop()
{
    if (g_QuitCode != 0)
        return g_QuitCode;
    return QApplication::exec();
}

} // namespace kelvandor::ui
