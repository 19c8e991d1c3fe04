// Size and time texts.

#include "FileExt.h"
#include "PadNumber.h"

#include <QLocale>

namespace {

// Hundredths of Numerator / Denominator, rounded half away from zero. Both
// are non-negative and small enough that Numerator * 100 fits.
quint64 RoundedHundredths(quint64 Numerator, quint64 Denominator) {
    return (Numerator * 100 + Denominator / 2) / Denominator;
}

// "1,50" with the current locale's decimal separator and no grouping.
QString TwoDecimalText(quint64 Hundredths) {
    return QString::number(Hundredths / 100) + QLocale().decimalPoint() +
           PadNumber(int(Hundredths % 100), 2);
}

QString BuildSizeText(qint64 Count) {
    if (Count == -1)
        return QString();
    const bool negative = Count < 0;
    // Formed unsigned so that the most negative count has a magnitude too.
    const quint64 magnitude = negative ? quint64(0) - quint64(Count) : quint64(Count);
    const QString sign = negative ? QStringLiteral("-") : QString();

    if (magnitude < 1024)
        return sign + QString::number(magnitude) + QStringLiteral(" Byte");

    // Each unit has a two-decimal form below 100 of it and a whole form below
    // 1024 of it. KB and MB divide the exact byte count; from GB on, the count
    // is first cut to whole units of the next smaller size, as the GB form of
    // 32-bit counts always did.
    static const char* const units[] = {" KB", " MB", " GB", " TB", " PB", " EB"};
    constexpr int unitCount = int(sizeof(units) / sizeof(units[0]));
    for (int level = 1; level <= unitCount; ++level) {
        const int shift = 10 * level; // bytes per unit = 2^shift
        const QLatin1StringView unit(units[level - 1]);
        const bool last = level == unitCount;
        // 100 units, compared without overflow for the largest unit.
        if (last || (magnitude >> shift) < 100) {
            const quint64 hundredths = level <= 2
                                           ? RoundedHundredths(magnitude, quint64(1) << shift)
                                           : RoundedHundredths(magnitude >> (shift - 10), 1024);
            return sign + TwoDecimalText(hundredths) + unit;
        }
        if ((magnitude >> shift) < 1024)
            return sign + QString::number(magnitude >> shift) + unit;
    }
    Q_UNREACHABLE();
}

} // namespace

QString SizeToText(qint64 Count) {
    try {
        return BuildSizeText(Count);
    } catch (...) {
        return QStringLiteral("Fehler");
    }
}

QString TimeToText(int Milliseconds) {
    if (Milliseconds == -1)
        return QString();
    const int seconds = Milliseconds / 1000;
    return QString::number(seconds / 60) + u':' + PadNumber(seconds % 60, 2);
}
