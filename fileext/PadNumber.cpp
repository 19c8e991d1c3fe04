/*
 * Left-fills a number's decimal text with zeros, never shortening it.
 */
#include "PadNumber.h"

QString PadNumber(int Number, int Width) {
    QString text = QString::number(Number);
    if (text.size() >= Width)
        return text;
    // For 7 at width 3, 3 - 1 gives two zeros: "007".
    return QString(Width - text.size(), u'0') + text;
}
