// The program reads no command line: this test is started with Qt's option
// "-reverse" and makes its application object as the program does.

#include "FormFixture.h"

#include <QFile>
#include <QTest>

#include <cstring>
#include <vector>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void qtOptionsChangeNothing();
};

void TestCommandLine::qtOptionsChangeNothing() {
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(commandLine.readAll().split('\0').contains("-reverse"));

    QCOMPARE(QCoreApplication::arguments(), QStringList({"sonello"}));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    TFormFixture f;
    QCOMPARE(f.Form->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(f.Form->TreeView->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(f.Form->FileView->layoutDirection(), Qt::LeftToRight);
}

int main(int argc, char** argv) {
    TApplication app;
    TestCommandLine test;
    // Qt Test reads its own options; the program's are left out.
    std::vector<char*> testArgs;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "-reverse") != 0)
            testArgs.push_back(argv[i]);
    return QTest::qExec(&test, int(testArgs.size()), testArgs.data());
}

#include "test_commandline.moc"
