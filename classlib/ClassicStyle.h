#pragma once
// The program's look: the classic Windows style of raised buttons, sunken
// lists and trees with lines. The items of a menu's radio group carry a round
// mark where the style would draw a tick.

#include <QProxyStyle>

class TClassicStyle : public QProxyStyle {
public:
    TClassicStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
