// Size, time and zero-fill texts.

#include "FileExt.h"
#include "PadNumber.h"

#include <QLocale>
#include <QTest>

#include <limits>

// Each _data function fills a table, and Qt Test calls the function of the same name once per row.
// SizeToText and TimeToText take no locale argument, so their tests set the default locale before
// the call.
class TestDisplayTexts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, passed or failed, so a locale set by one row does not
    // carry over to the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void sizeText_data();
    void sizeText();
    void timeText_data();
    void timeText();
    void padNumber_data();
    void padNumber();
};

// Many rows sit on either side of an edge where the unit or the number of decimals changes. Above
// plain bytes, values below 100 units show two rounded decimals: 102395 / 1024 = 99.9951 gives
// 100,00 KB. From 100 units on the fraction is dropped: 102400 / 1024 = 100 gives 100 KB.
void TestDisplayTexts::sizeText_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");

    // Written with the German separator; every row also runs with ".".
    const struct {
        qint64 Count;
        const char* Text;
    } rows[] = {
        {-1, ""},
        {0, "0 Byte"},
        {1023, "1023 Byte"},
        {1024, "1,00 KB"},
        {1034, "1,01 KB"},
        {1152, "1,13 KB"}, // exactly 1.125: the half rounds up
        {10000, "9,77 KB"},
        {102394, "99,99 KB"},
        {102395, "100,00 KB"},
        {102399, "100,00 KB"},
        {102400, "100 KB"},
        {500000, "488 KB"}, // 488.28 is cut, not rounded
        {1048575, "1023 KB"},
        {1048576, "1,00 MB"},
        {3500000, "3,34 MB"},
        {104857599, "100,00 MB"},
        {104857600, "100 MB"},
        {1073741823, "1023 MB"},
        {1073741824, "1,00 GB"},
        {1074790399, "1,00 GB"}, // the spare bytes are cut before dividing
        {1610612736, "1,50 GB"},
        {2147483647, "2,00 GB"},
        {-2, "-2 Byte"},
        {-1073741824, "-1,00 GB"},
        {-2147483648LL, "-2,00 GB"},
        // Beyond 32 bits.
        {2147483648LL, "2,00 GB"},
        {4294967296LL, "4,00 GB"},
        {5000000000LL, "4,66 GB"}, // 4768 MB / 1024 = 4.65625
        {-5000000000LL, "-4,66 GB"},
        {107374182399LL, "100,00 GB"},
        {107374182400LL, "100 GB"},
        {1099511627775LL, "1023 GB"},
        {1099511627776LL, "1,00 TB"},
        {1374389534720LL, "1,25 TB"},
        {109951162777600LL, "100 TB"},
        {1125899906842624LL, "1,00 PB"},
        {1152921504606846976LL, "1,00 EB"},
        {std::numeric_limits<qint64>::max(), "8,00 EB"},
        {std::numeric_limits<qint64>::min(), "-8,00 EB"},
    };
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const auto& row : rows) {
        const QString text = QString::fromUtf8(row.Text);
        QTest::addRow("de %lld", row.Count) << german << row.Count << text;
        // Swapping the comma for a point is enough to get the English text, because no expected
        // text holds a grouping separator; even 1023 KB is written without one.
        QTest::addRow("en %lld", row.Count)
            << english << row.Count << QString(text).replace(u',', u'.');
    }
}

void TestDisplayTexts::sizeText() {
    QFETCH(QLocale, locale);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QLocale::setDefault(locale);
    QCOMPARE(SizeToText(count), text);
}

// Minutes are not carried into hours, and spare milliseconds are cut: 5025678 ms is 5025 s, which
// is 83 * 60 + 45 and gives 83:45. The largest int, 2147483647 ms, is 2147483 s, or 35791 minutes
// and 23 seconds. A negative time gives an empty text.
void TestDisplayTexts::timeText_data() {
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("text");
    const struct {
        int Milliseconds;
        const char* Text;
    } rows[] = {
        {-1, ""},
        {0, "0:00"},
        {999, "0:00"},
        {1000, "0:01"},
        {59999, "0:59"},
        {60000, "1:00"},
        {600000, "10:00"},
        {3599999, "59:59"},
        {3600000, "60:00"},
        {5025678, "83:45"},
        {std::numeric_limits<int>::max(), "35791:23"},
    };
    for (const auto& row : rows)
        QTest::addRow("%d", row.Milliseconds) << row.Milliseconds << QString::fromUtf8(row.Text);
}

void TestDisplayTexts::timeText() {
    QFETCH(int, milliseconds);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(TimeToText(milliseconds), text);
}

// The width is a minimum: 5 in width 4 gains three zeros, while 123 in width 2 keeps all its
// digits and width 0 adds nothing.
void TestDisplayTexts::padNumber_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("7, 2") << 7 << 2 << "07";
    QTest::newRow("0, 2") << 0 << 2 << "00";
    QTest::newRow("42, 2") << 42 << 2 << "42";
    QTest::newRow("123, 2 is not cut") << 123 << 2 << "123";
    QTest::newRow("5, 0") << 5 << 0 << "5";
    QTest::newRow("5, 4") << 5 << 4 << "0005";
}

void TestDisplayTexts::padNumber() {
    QFETCH(int, number);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(PadNumber(number, width), text);
}

QTEST_GUILESS_MAIN(TestDisplayTexts)
#include "test_displaytexts.moc"
