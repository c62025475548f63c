// QuitSignals: the system's requests to quit, turned into quit commands on the GUI thread.
//
// On a Mac the system asks an app to quit (at log-out, at shut-down, from the Dock) and the app
// may finish what it is doing first. Here a desktop session asks with SIGTERM, a terminal with
// SIGINT (Ctrl+C) and, when it closes, with SIGHUP. While the object lives, none of the three
// ends the process: the handler only writes the signal's number to a socket pair (which is safe
// in a signal handler), and a notifier on the GUI thread emits quitRequested() once for each.
// The application connects it to AppShell::quit(), so a running cleanup finishes first and then
// Veldo ends, exactly as after Quit Veldo. Another request while the quit waits changes nothing,
// as on a Mac: only SIGKILL ends the process at once.
//
// A signal ignored when the object is made (a start through nohup ignores SIGHUP) stays ignored.
// One object at a time holds the three signals: another made meanwhile installs nothing. The
// destructor puts back the dispositions it replaced. Made and destroyed on the GUI thread.
#pragma once

#include <array>
#include <csignal>

#include <QObject>

#include "base/UniqueFd.h"

class QSocketNotifier;

namespace veldo::ui {

class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether this object holds the signals: false when the socket pair could not be made or
    // another object holds them; the signals then keep their dispositions.
    bool isInstalled() const { return m_installed; }

signals:
    // One of kSignals arrived.
    void quitRequested(int signal);

private:
    void readRequests();

    base::UniqueFd m_read;
    base::UniqueFd m_write;
    QSocketNotifier* m_notifier = nullptr;
    std::array<struct sigaction, kSignals.size()> m_previous{};
    bool m_installed = false;
};

} // namespace veldo::ui
