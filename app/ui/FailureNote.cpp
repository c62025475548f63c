// The line under a row whose item the last removal left in place.
#include "app/ui/FailureNote.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/ui/SymbolImage.h"
#include "app/ui/TextStyle.h"

namespace veldo::ui::FailureNote {

QString text(std::string_view sentence)
{
    return QString::fromUtf8("Couldn\u2019t be removed: ") +
           QString::fromUtf8(sentence.data(), static_cast<qsizetype>(sentence.size()));
}

qreal height(const QFont& base)
{
    return QFontMetricsF(textFont(TextStyle::caption, base)).height();
}

void paint(QPainter& painter, const QRectF& rect, const QString& text, const QFont& base,
           ColorScheme scheme)
{
    const QFont caption = textFont(TextStyle::caption, base);
    const QColor orange = SystemColors::color(SystemColor::orange, scheme);
    const qreal edge = rect.height();
    painter.save();
    SymbolImage::paint(painter, QRectF(rect.left(), rect.top(), edge, edge),
                       "exclamationmark.triangle.fill", orange,
                       SymbolImage::font(static_cast<int>(edge) - 2));
    const QRectF line = rect.adjusted(edge + 4, 0, 0, 0);
    painter.setFont(caption);
    painter.setPen(orange);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(caption).elidedText(text, Qt::ElideRight, line.width()));
    painter.restore();
}

} // namespace veldo::ui::FailureNote
