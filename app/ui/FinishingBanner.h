// FinishingBanner: the floating card a main window shows while a quit waits for a cleanup to
// end: a small turning indicator and "Finishing the cleanup…", announced when it appears. While
// the cleanup is a Homebrew or package-manager uninstall, which may take minutes, a second line
// says what the quit waits for ("Waiting for Homebrew to uninstall “Zoom”.") and "Stop Waiting"
// asks to end it as its time-out would and to quit; once asked, the button reads "Stopping…"
// and is disabled until the uninstall has returned. A Trash move or an Undo, which end quickly
// and are never stopped halfway, get neither: the application quits by itself when the cleanup
// has ended. GUI thread.
#pragma once

#include <optional>

#include <QString>

#include "app/controller/RunningUninstall.h"
#include "app/ui/CardFrame.h"

class QLabel;
class QPushButton;

namespace veldo::ui {

class ElidedLabel;

class FinishingBanner final : public CardFrame
{
    Q_OBJECT
public:
    static const char* const kMessage;

    explicit FinishingBanner(QWidget* parent = nullptr);

    // What the quit waits for: none for a Trash move or an Undo; `stopping` once the user stopped
    // waiting.
    void setUninstall(const std::optional<controller::RunningUninstall>& uninstall, bool stopping);

    // "Waiting for " + the tool (or "the package managers") + " to uninstall " + the one name in
    // quotes, or the count of packages, + ".".
    static QString waitText(const controller::RunningUninstall& uninstall);

signals:
    void stopRequested();

private:
    QLabel* m_text;
    ElidedLabel* m_detail;
    QPushButton* m_stop;
};

} // namespace veldo::ui
