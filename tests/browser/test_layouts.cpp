// Column layouts: the parser, the capture, and a bad width reaching the
// default error box.

#include "Exceptions.h"
#include "FormFixture.h"

#include <QHeaderView>
#include <QTest>

// Each test builds its own TFormFixture and drives column layout text through the form's file
// list. The data-driven pairs cover texts that parse, by reading the columns back and capturing
// them again, and texts whose width fails to convert. The last two tests cover the shortcut for
// text that is already applied and the path from a tree selection to the error box. AppliedLayout
// links them: it decides whether a call to ApplyColumnLayout does any work.
class TestLayouts : public QObject {
    Q_OBJECT

private slots:
    void applyAndCapture_data();
    void applyAndCapture();
    void badWidth_data();
    void badWidth();
    void sameTextKeepsDraggedWidths();
    void badLayoutReachesErrorBox();
};

// "captured" is the normalised form of "layout": left alignment is not written out, and a missing
// caption still gets its colon, so "50" comes back as ":50".
void TestLayouts::applyAndCapture_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("columns"); // caption/width/l|r|c
    QTest::addColumn<QString>("captured");

    QTest::newRow("default file columns")
        << DefaultFileLayout
        << QStringList{"Titel/150/l", "Länge/100/r", "Dateiname/250/l", "Dateigröße/80/r"}
        << DefaultFileLayout;
    QTest::newRow("playlists") << PlaylistsLayout << QStringList{"Wiedergabelisten/200/l"}
                               << PlaylistsLayout;
    // The first column ignores its alignment word, so only B keeps "?center" in the capture.
    QTest::newRow("centre, not first")
        << "A:10?center+B:20?center" << QStringList{"A/10/l", "B/20/c"} << "A:10+B:20?center";
    QTest::newRow("words are case-sensitive")
        << "A:10+B:20?Right+C:30?CENTER" << QStringList{"A/10/l", "B/20/l", "C/30/l"}
        << "A:10+B:20+C:30";
    QTest::newRow("first column stays left")
        << "A:10?right+B:5?right" << QStringList{"A/10/l", "B/5/r"} << "A:10+B:5?right";
    QTest::newRow("no colon: empty caption") << "50" << QStringList{"/50/l"} << ":50";
    // Only the text between the last two colons survives as the caption; "a" is lost.
    QTest::newRow("two colons") << "a:b:30" << QStringList{"b/30/l"} << "b:30";
    QTest::newRow("question mark alone") << "A:10?" << QStringList{"A/10/l"} << "A:10";
    // The blank and the sign convert without an error, but the column ends up 0 wide.
    QTest::newRow("signed width") << "A: -5" << QStringList{"A/0/l"} << "A:0";
}

void TestLayouts::applyAndCapture() {
    QFETCH(QString, layout);
    QFETCH(QStringList, columns);
    QFETCH(QString, captured);
    TFormFixture f;
    TListView* list = f.Form->FileView;
    f.Form->ApplyColumnLayout(layout);
    // The raw text is remembered, not the normalised one that the capture returns.
    QCOMPARE(AppliedLayout, layout);
    QStringList actual;
    for (int i = 0; i < list->ColumnCount(); ++i) {
        const Qt::Alignment a = list->ColumnAlignment(i);
        actual << QStringLiteral("%1/%2/%3")
                      .arg(list->ColumnCaption(i))
                      .arg(list->ColumnWidth(i))
                      .arg(a & Qt::AlignRight     ? "r"
                           : a & Qt::AlignHCenter ? "c"
                                                  : "l");
    }
    QCOMPARE(actual, columns);
    QCOMPARE(f.Form->CaptureColumnLayout(), captured);
}

void TestLayouts::badWidth_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("columnsLeft");
    QTest::newRow("letters") << "Titel:abc"
                             << "'abc' ist kein gültiger Integerwert" << 0;
    // A is made before B fails, and C is never reached, which leaves one column.
    QTest::newRow("second segment") << "A:10+B:x+C:5"
                                    << "'x' ist kein gültiger Integerwert" << 1;
    // The message quotes the width only up to the question mark.
    QTest::newRow("before the question mark") << "A:1x?right"
                                              << "'1x' ist kein gültiger Integerwert" << 0;
    QTest::newRow("empty layout") << ""
                                  << "'' ist kein gültiger Integerwert" << 0;
    // The digits are valid, but the value exceeds the 2147483647 a 32-bit int can hold.
    QTest::newRow("too large") << "A:99999999999"
                               << "'99999999999' ist kein gültiger Integerwert" << 0;
}

void TestLayouts::badWidth() {
    QFETCH(QString, layout);
    QFETCH(QString, message);
    QFETCH(int, columnsLeft);
    TFormFixture f;
    try {
        f.Form->ApplyColumnLayout(layout);
        // QFAIL leaves the test here, so the checks below run only after a caught error.
        QFAIL("no conversion error");
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message, message);
    }
    // The columns made before the failure stay; the failed text counts as
    // applied, so applying it again does nothing.
    QCOMPARE(f.Form->FileView->ColumnCount(), columnsLeft);
    QCOMPARE(AppliedLayout, layout);
    // This call stands outside the try block, so a second conversion error would fail the test.
    f.Form->ApplyColumnLayout(layout);
    QCOMPARE(f.Form->FileView->ColumnCount(), columnsLeft);
}

void TestLayouts::sameTextKeepsDraggedWidths() {
    TFormFixture f;
    f.Form->FileView->header()->resizeSection(0, 222);
    f.Form->ApplyColumnLayout(DefaultFileLayout);
    // Parsing the default text again would have put this column back to 150.
    QCOMPARE(f.Form->FileView->ColumnWidth(0), 222);
    // An empty layout while nothing is applied does nothing either.
    AppliedLayout.clear();
    f.Form->ApplyColumnLayout(QString());
    // A real parse drops the old columns before it converts the first width, as the rows with 0
    // columns left in badWidth show; four columns mean it was skipped.
    QCOMPARE(f.Form->FileView->ColumnCount(), 4);
}

void TestLayouts::badLayoutReachesErrorBox() {
    TFormFixture f;
    FileColumnsShown = false;
    FileLayout = QStringLiteral("Titel:breit");
    // The selection applies FileLayout, so both globals must be set before it.
    f.Form->TreeView->setCurrentItem(f.Root(1));
    QCOMPARE(f.Boxes.size(), 1);
    // The box adds a full stop to the exception's message.
    QCOMPARE(f.Boxes[0].Text, QStringLiteral("'breit' ist kein gültiger Integerwert."));
    QCOMPARE(f.Boxes[0].Caption, QStringLiteral("Sonello"));
    QCOMPARE(f.Boxes[0].Icon, QMessageBox::Critical);
    // The program goes on.
    f.Form->TreeView->setCurrentItem(f.Root(2));
    // The failed layout left no columns, so this one comes from the playlists layout.
    QCOMPARE(f.Form->FileView->ColumnCount(), 1);
}

QTEST_MAIN(TestLayouts)
#include "test_layouts.moc"
