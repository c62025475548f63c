// AppShell: the application's windows and what they share. It declares the three kinds of
// window: main windows ("main-1", "main-2"…, as many as the user opens), the one Help window
// ("help") and the one Settings window, all acting on one controller.
//
// openWindow("main") opens a new main window; openWindow("help") opens the Help window, or
// raises it when it is open. openSettings() does the same for the Settings window. A window
// whose content this build lacks (WindowContent) does not open. findMainWindow() and
// showMainWindow() find a main window on screen (visible or minimised) and bring it forward, or
// open a new one. Main windows are deleted when closed; when the last one goes, the Help and
// Settings windows close and the application quits (through the controller's shutdown, which
// runs on aboutToQuit).
//
// A quit never cuts a cleanup short: while a removal or an Undo runs, quit() and the close of
// the last main window leave the windows open, every main window says "Finishing the cleanup…"
// (isFinishingCleanup()), and the quit follows when the cleanup has ended cleanly. When the
// cleanup calls for the user meanwhile (the controller's attentionNeeded(): a failure, an app
// that didn't quit, a question, a failed cask or package uninstall), the quit stops there: the
// windows stay and show it, and the next quit goes on at once. Quitting again meanwhile changes
// nothing (the system's requests to quit too, see QuitSignals); only SIGKILL ends the process
// sooner. While a Homebrew or package-manager uninstall runs, which may take minutes, the
// windows offer to stop waiting (stopWaiting()): the uninstall then ends as its time-out would,
// and the quit goes on whatever it reports. A Trash move or an Undo is never stopped halfway.
//
// The shell also owns the views' work pool (two threads), waited for when the application quits
// and when the shell goes. GUI thread.
#pragma once

#include <chrono>
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include "app/ui/WindowContent.h"
#include "app/ui/WindowOperations.h"

namespace veldo::controller {
class UninstallViewModel;
}

namespace veldo::ui {

class MainWindow;

class AppShell final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNoticeDuration{6000};
    static constexpr int kWorkThreads = 2;

    struct Options
    {
        // How long a drop notice stays.
        std::chrono::milliseconds noticeDuration = kNoticeDuration;
        // Ends the application; QCoreApplication::quit() when empty.
        std::function<void()> quit;
    };

    AppShell(controller::UninstallViewModel& model, WindowOperations operations,
             WindowContent content, Options options, QObject* parent = nullptr);
    AppShell(controller::UninstallViewModel& model, WindowOperations operations,
             WindowContent content);
    ~AppShell() override;

    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    controller::UninstallViewModel& model() const { return m_model; }
    const WindowOperations& operations() const { return m_operations; }
    const WindowContent& content() const { return m_content; }
    std::chrono::milliseconds noticeDuration() const { return m_options.noticeDuration; }
    QThreadPool& workPool() { return m_workPool; }

    // The window-opening action: "main" or "help". Answers the window, or none when the id is
    // unknown or the window has no content in this build.
    QWidget* openWindow(const QString& id);
    // The settings-opening action.
    QWidget* openSettings();

    // The quit command: closes every window, which ends the application; while a cleanup runs,
    // first lets it finish.
    void quit();
    // Whether the application waits for a cleanup to end before it quits.
    bool isFinishingCleanup() const { return m_finishingCleanup; }
    // While the application waits for a Homebrew or package-manager uninstall to end: stops
    // waiting, ending it as its time-out would, and quits once it has returned. Nothing
    // otherwise.
    void stopWaiting();
    // Whether the user stopped waiting for the uninstall (it is being ended).
    bool hasStoppedWaiting() const { return m_stoppedWaiting; }
    // Asked by a main window about to close: false, and the quit waits for the cleanup, when a
    // cleanup runs and no other main window stays open.
    bool mainWindowMayClose(const MainWindow& window);

    // The first top-level window whose object name begins "main-" and that is visible or
    // minimised; none otherwise.
    static MainWindow* findMainWindow();
    // Restores, raises and activates the main window findMainWindow() finds, else opens one.
    void showMainWindow();

signals:
    // isFinishingCleanup() or hasStoppedWaiting() changed.
    void finishingCleanupChanged();

private:
    bool cleanupRuns() const;
    void finishCleanupThenQuit();
    void quitIfCleanupEnded();
    // The application no longer waits: it quit, or the cleanup called for the user.
    void endFinishing();
    MainWindow* openMainWindow();
    QWidget* openSingleWindow(QPointer<QWidget>& slot, const WindowContent::MakeWindow& make,
                              const QString& id, const QString& title, QSize size);
    void mainWindowGone();

    controller::UninstallViewModel& m_model;
    WindowOperations m_operations;
    WindowContent m_content;
    Options m_options;
    QThreadPool m_workPool;
    int m_nextMainWindow = 1;
    int m_mainWindows = 0;
    bool m_finishingCleanup = false;
    bool m_stoppedWaiting = false;
    QMetaObject::Connection m_removingWatch;
    QMetaObject::Connection m_undoingWatch;
    QMetaObject::Connection m_attentionWatch;
    QPointer<QWidget> m_help;
    QPointer<QWidget> m_settings;
};

// Opens the App Management list of System Settings.
void openAppManagementSettings();

} // namespace veldo::ui
