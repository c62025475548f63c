// MainWindow: one main window: title "Veldo", 960 × 640 at first, its ContentView (at least
// 820 × 540) in the middle, a toolbar that shows only while it holds a visible item, and its own
// menu bar for the menu commands. Deleted when closed.
//
// The first time it is shown it presents whatever the controller already holds (a pending
// prompt, a failed cask uninstall, an alert), then follows the controller (PromptPresenter).
// While a cleanup runs, the last main window stays when asked to close, and the quit waits for
// the cleanup (AppShell). GUI thread.
#pragma once

#include <QMainWindow>

class QToolBar;

namespace veldo::ui {

class AppShell;
class ContentView;
class PromptPresenter;

class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 960;
    static constexpr int kDefaultHeight = 640;

    // Named "main-<number>".
    MainWindow(AppShell& shell, int number);

    // The shell the window belongs to (its work pool runs the screens' probes).
    AppShell& shell() const { return m_shell; }
    // Whether the window has accepted its close (it goes on the next turn).
    bool isClosed() const { return m_closed; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppShell& m_shell;
    ContentView* m_content;
    QToolBar* m_toolbar;
    PromptPresenter* m_prompts;
    bool m_closed = false;
};

} // namespace veldo::ui
