// The banner of a quit that waits for a cleanup.
#include "app/ui/FinishingBanner.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/ui/BusyIndicator.h"
#include "app/ui/TextStyle.h"

namespace veldo::ui {

const char* const FinishingBanner::kMessage = "Finishing the cleanup\u2026";

FinishingBanner::FinishingBanner(QWidget* parent)
    : CardFrame(12, 0.15, 12, 4, parent), m_text(new QLabel(this))
{
    m_text->setObjectName(QStringLiteral("messageLabel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(shadowMargins() + QMargins(14, 10, 14, 10));
    row->setSpacing(10);
    m_text->setFont(textFont(TextStyle::callout, font()));
    m_text->setTextFormat(Qt::PlainText);
    const QString message = QString::fromUtf8(kMessage);
    m_text->setText(message);
    row->addWidget(new BusyIndicator(16, this));
    row->addWidget(m_text);
    setAnnouncement(message);
}

} // namespace veldo::ui
