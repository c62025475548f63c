// FinishingBanner: the floating card a main window shows while a quit waits for a cleanup to
// end: a small turning indicator and "Finishing the cleanup…", announced when it appears. It has
// no button: the application quits by itself when the cleanup has ended. GUI thread.
#pragma once

#include "app/ui/CardFrame.h"

class QLabel;

namespace veldo::ui {

class FinishingBanner final : public CardFrame
{
    Q_OBJECT
public:
    static const char* const kMessage;

    explicit FinishingBanner(QWidget* parent = nullptr);

private:
    QLabel* m_text;
};

} // namespace veldo::ui
