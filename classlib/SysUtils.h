#pragma once
// Conversions of the run-time library.

#include <QString>

// Decimal text to a 32-bit signed integer: optional leading blanks, an
// optional sign, then digits only. Raises EConvertError with the message
// "'<text>' ist kein gültiger Integerwert" otherwise.
int StrToInt(const QString& text);

// Seeds the pseudo-random generator from the clock.
void Randomize();

// A uniformly distributed integer from 0 to range - 1 (range >= 1).
int Random(int range);
