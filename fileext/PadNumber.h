#pragma once
// Zero fill for number texts.

#include <QString>

// Decimal text of Number with "0" put in front until it has Width characters;
// a text that already has Width characters or more is returned unchanged.
// PadNumber(7, 2) is "07", PadNumber(123, 2) is "123".
QString PadNumber(int Number, int Width);
