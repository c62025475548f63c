// FailureNote: the line a list row shows under an item that the last removal left in place:
// "Couldn’t be removed: " and the failure's own sentence, in orange caption text behind a warning
// symbol, cut at its end when the row is too narrow (the row's help text holds it whole). GUI
// thread for the painting and the height; text() is pure.
#pragma once

#include <string_view>

#include <QFont>
#include <QRectF>
#include <QString>

#include "app/ui/SystemColors.h"

class QPainter;

namespace veldo::ui::FailureNote {

// The note for a failure's sentence.
QString text(std::string_view sentence);

// The height of the line for rows set in `base`.
qreal height(const QFont& base);

// Draws the note in `rect` (one line high).
void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& base,
           ColorScheme scheme);

} // namespace veldo::ui::FailureNote
