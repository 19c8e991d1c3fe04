/*
 * Reads integers strictly from text and draws pseudo-random numbers from one shared generator,
 * which repeats the same sequence in each run unless Randomize is called first.
 */
#include "SysUtils.h"

#include "Exceptions.h"

#include <limits>

int StrToInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    const qsizetype firstDigit = i;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c.unicode() - u'0');
        // Stops long digit strings before they overflow qint64; i then stays short of the end,
        // which raises the error. 2147483648 passes, as "-2147483648" is valid; without the minus
        // the range test rejects it.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            break;
    }
    const qint64 signedValue = negative ? -value : value;
    if (i != text.size() || i == firstDigit || signedValue > std::numeric_limits<int>::max() ||
        signedValue < std::numeric_limits<int>::min())
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    return int(signedValue);
}

#include <QDateTime>
#include <QRandomGenerator>

namespace {
QRandomGenerator FRandom;
}

void Randomize() {
    FRandom.seed(quint32(QDateTime::currentMSecsSinceEpoch()));
}

int Random(int range) {
    return int(FRandom.bounded(quint32(range)));
}
