// The banner of a quit that waits for a cleanup.
#include "app/ui/FinishingBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/BusyIndicator.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/TextStyle.h"
#include "platform/Inflection.h"

namespace veldo::ui {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

const char* const FinishingBanner::kMessage = "Finishing the cleanup\u2026";

FinishingBanner::FinishingBanner(QWidget* parent)
    : CardFrame(12, 0.15, 12, 4, parent), m_text(new QLabel(this)), m_detail(new ElidedLabel(this)),
      m_stop(new QPushButton(this))
{
    m_text->setObjectName(QStringLiteral("messageLabel"));
    m_detail->setObjectName(QStringLiteral("waitLabel"));
    m_stop->setObjectName(QStringLiteral("stopWaitingButton"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(shadowMargins() + QMargins(14, 10, 14, 10));
    row->setSpacing(10);
    m_text->setFont(textFont(TextStyle::callout, font()));
    m_text->setTextFormat(Qt::PlainText);
    const QString message = QString::fromUtf8(kMessage);
    m_text->setText(message);
    m_detail->setFont(textFont(TextStyle::caption, font()));
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->hide();
    m_stop->setAutoDefault(false);
    m_stop->setToolTip(tr("End the uninstall now, as if it had run out of time, and quit. "
                          "What it hasn’t uninstalled yet stays installed."));
    m_stop->hide();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(m_text);
    texts->addWidget(m_detail);
    row->addWidget(new BusyIndicator(16, this));
    row->addLayout(texts, 1);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &FinishingBanner::stopRequested);
    setAnnouncement(message);
}

void FinishingBanner::setUninstall(const std::optional<controller::RunningUninstall>& uninstall,
                                   bool stopping)
{
    const QString message = QString::fromUtf8(kMessage);
    if (!uninstall) {
        m_detail->hide();
        m_stop->hide();
        setAnnouncement(message);
        return;
    }
    const QString detail = waitText(*uninstall);
    m_detail->setText(detail);
    m_detail->show();
    m_stop->setText(stopping ? tr("Stopping\u2026") : tr("Stop Waiting"));
    m_stop->setEnabled(!stopping);
    m_stop->show();
    setAnnouncement(message + QLatin1Char(' ') + detail);
}

QString FinishingBanner::waitText(const controller::RunningUninstall& uninstall)
{
    const QString tool =
        uninstall.tool.empty() ? tr("the package managers") : fromUtf8(uninstall.tool);
    const QString what = uninstall.names.size() == 1
                             ? QStringLiteral("\u201C") + fromUtf8(uninstall.names.front()) +
                                   QStringLiteral("\u201D")
                             : fromUtf8(platform::pluralizedCount(
                                   static_cast<std::int64_t>(uninstall.names.size()), "package"));
    return tr("Waiting for %1 to uninstall %2.").arg(tool, what);
}

} // namespace veldo::ui
