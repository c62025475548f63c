// The system's requests to quit.
#include "app/ui/QuitSignals.h"

#include <atomic>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace veldo::ui {

namespace {

// The writing end of the object that holds the signals; -1 while none does.
std::atomic<int> g_requestFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void requestQuit(int signal)
{
    const int savedErrno = errno;
    const int fd = g_requestFd.load();
    if (fd >= 0) {
        // A full buffer drops the byte: enough requests are pending already.
        const auto byte = static_cast<unsigned char>(signal);
        (void)::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    m_read.reset(fds[0]);
    m_write.reset(fds[1]);
    int none = -1;
    if (!g_requestFd.compare_exchange_strong(none, m_write.get()))
        return;

    m_notifier = new QSocketNotifier(m_read.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readRequests);
    struct sigaction action = {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        (void)::sigaction(kSignals[i], nullptr, &m_previous[i]);
        // Ignored when Veldo started (nohup, say): whoever started it asked for that.
        if (m_previous[i].sa_handler != SIG_IGN)
            (void)::sigaction(kSignals[i], &action, nullptr);
    }
    m_installed = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_installed)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        (void)::sigaction(kSignals[i], &m_previous[i], nullptr);
    g_requestFd.store(-1);
}

void QuitSignals::readRequests()
{
    unsigned char received[64];
    for (;;) {
        const ssize_t count = ::read(m_read.get(), received, sizeof received);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit quitRequested(received[i]);
    }
}

} // namespace veldo::ui
