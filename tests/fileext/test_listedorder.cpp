// The order of a folder listing: plain ASCII names ranked by character must
// come out exactly as the collator's sort keys order them, alone and mixed
// with names the collator orders.

#include "ListedOrder.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

// Names where a ranked order could go wrong: case, digits, punctuation and
// blanks, umlauts and accents next to their base letters, names equal but for
// case, long common beginnings, control characters and bytes that are not
// UTF-8.
QByteArrayList TrickyNames() {
    return {"x.mp3", "X.MP3", "x.MP3", "X.mp3", "a", "A", "ab", "aB", "Ab", "AB", "a b", "a-b",
            "a_b", "a.b", "a,b", "a;b", "a'b", "a(b)", "a[b]", "a{b}", "a~b", "a!b", "a#b", "a$b",
            "a%b", "a&b", "a+b", "a=b", "a@b", "a^b", "a`b", "a|b", "a\\b", "1", "10", "2", "02",
            "9z", "z9", " lead", "trail ", "~", "!", "[x]", "]", "[", "\xc3\xa4.mp3", "\xc3\x84.mp3",
            "a.mp3", "A.mp3", "b.mp3", "\xc3\x96l.mp3", "ol.mp3", "Ol.mp3", "caf\xc3\xa9",
            "cafe", "Cafe", "CAF\xc3\x89", "Stra\xc3\x9f" "e", "Strasse", "STRASSE", "ch", "cz",
            "ci", "hz", "aa", "\xc3\xa5", "I", "i", "\xc4\xb1", "\xc4\xb0", "Titel 000001.mp3",
            "Titel 000010.mp3", "titel 000002.mp3", "Titel 00000.mp3", "Titel 0000001.mp3",
            "neue\nZeile.wav", "tab\there", "Gr\xfc\xdf" "e.wav", "bad\xff\xfe.mp3", ".hidden",
            "..dots", "...", "abcdefgh", "abcdefghi", "abcdefg", "ABCDEFGH", "abcdefgH1"};
}

// Random names from an alphabet of ASCII letters, digits, punctuation and a
// few letters outside ASCII, some of them with a shared beginning.
QByteArrayList RandomNames(int count, quint32 seed) {
    QRandomGenerator random(seed);
    const QByteArrayList pieces{"a",   "A",   "b",   "B",   "c",   "h",   "z",   "Z",   "0",
                                "1",   "9",   " ",   "-",   "_",   ".",   "(",   "[",   "'",
                                "~",   "\xc3\xa4", "\xc3\x84", "\xc3\xa9", "\xc3\x9f", "ss",
                                "aa", "ch", "Titel ", "mp3", "\xe2\x82\xac", "\xff"};
    QByteArrayList names;
    while (names.size() < count) {
        QByteArray name;
        const int length = 1 + int(random.bounded(6));
        for (int i = 0; i < length; ++i)
            name += pieces[int(random.bounded(quint32(pieces.size())))];
        if (!names.contains(name)) // names in a folder differ
            names << name;
    }
    return names;
}

} // namespace

class TestListedOrder : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void rankedLikeTheCollator_data();
    void rankedLikeTheCollator();
    void mixedNamesInGerman();
};

void TestListedOrder::rankedLikeTheCollator_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("ranked"); // whether ASCII names take the ranks: 1, 0, or -1 either
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << 1;
    QTest::newRow("C") << QLocale::c() << 1;
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << 1;
    QTest::newRow("Swedish") << QLocale(QLocale::Swedish, QLocale::Sweden) << -1;
    QTest::newRow("Turkish") << QLocale(QLocale::Turkish, QLocale::Turkey) << -1;
    // "ch" and "aa" sort as letters of their own there.
    QTest::newRow("Czech") << QLocale(QLocale::Czech, QLocale::CzechRepublic) << 0;
    QTest::newRow("Danish") << QLocale(QLocale::Danish, QLocale::Denmark) << 0;
}

void TestListedOrder::rankedLikeTheCollator() {
    QFETCH(QLocale, locale);
    QFETCH(int, ranked);
    QLocale::setDefault(locale);
    if (ranked >= 0)
        QCOMPARE(AsciiRanksHold(), ranked == 1);
    const QByteArrayList tricky = TrickyNames();
    QByteArrayList asciiOnly;
    for (const QByteArray& name : tricky)
        if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            asciiOnly << name;
    const QByteArrayList mixed = tricky + RandomNames(3000, 11);
    for (const QByteArrayList& names : {asciiOnly, tricky, mixed, RandomNames(500, 7)}) {
        for (const bool bracketed : {false, true}) {
            QByteArrayList fast = names;
            QByteArrayList reference = names;
            SortByListedText(fast, bracketed);
            SortByCollatorKeys(reference, bracketed);
            QCOMPARE(fast, reference);
        }
    }
}

void TestListedOrder::mixedNamesInGerman() {
    // Umlauts right after their base letter; names equal but for case by
    // their bytes, capitals first.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QByteArrayList names{"z.mp3",  "\xc3\x96l.mp3", "b.mp3", "\xc3\xa4.mp3", "Zebra.mp3",
                         "A.mp3", "ol.mp3",         "a.mp3", "\xc3\x84.mp3"};
    SortByListedText(names, false);
    const QByteArrayList expected{"A.mp3", "a.mp3",          "\xc3\x84.mp3", "\xc3\xa4.mp3",
                                  "b.mp3", "ol.mp3",         "\xc3\x96l.mp3", "z.mp3",
                                  "Zebra.mp3"};
    QCOMPARE(names, expected);
}

QTEST_GUILESS_MAIN(TestListedOrder)
#include "test_listedorder.moc"
