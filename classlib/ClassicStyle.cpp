#include "ClassicStyle.h"

#include "Contrast.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

TClassicStyle::TClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void TClassicStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    // A tree's dotted lines and the frames of its plus and minus boxes are
    // drawn in the palette's dark colour, which a dark palette makes
    // nearly the colour of the tree: there they take a colour that stands
    // out, and the signs in the boxes the text's.
    if (element == PE_IndicatorBranch) {
        const QColor base = option->palette.color(QPalette::Base);
        const QColor dark = option->palette.color(QPalette::Dark);
        if (ContrastRatio(dark, base) < LeastGlyphContrast) {
            QStyleOption lines(*option);
            lines.palette.setColor(QPalette::Dark,
                                   LineColour(dark, base, option->palette.color(QPalette::Text)));
            painter->save();
            painter->setPen(option->palette.color(QPalette::Text));
            QProxyStyle::drawPrimitive(element, &lines, painter, widget);
            painter->restore();
            return;
        }
    }
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != PE_IndicatorMenuCheckMark || !item ||
        item->checkType != QStyleOptionMenuItem::Exclusive) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A dot of six pixels in the middle of the check column, in the colours
    // the tick would have: embossed while disabled, the highlighted text's
    // colour on the highlighted item.
    const int size = 6;
    const QRect& r = option->rect;
    const QRect dot(r.x() + (r.width() - size) / 2, r.y() + (r.height() - size) / 2, size, size);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    if (!(option->state & State_Enabled)) {
        painter->setBrush(option->palette.light());
        painter->drawEllipse(dot.translated(1, 1));
        painter->setBrush(option->palette.mid());
    } else {
        painter->setBrush((option->state & State_On) ? option->palette.highlightedText()
                                                      : option->palette.text());
    }
    painter->drawEllipse(dot);
    painter->restore();
}
