// The folder tree control's keys: a key that expands a node runs the
// expansion's handlers while it is being handled, and keys taken while they
// run (as when the handler answers the window) must keep their effect.

#include "TreeView.h"

#include <QTest>

#include <functional>

class TestTreeView : public QObject {
    Q_OBJECT

private slots:
    void keysTakenWhileExpanding_data();
    void keysTakenWhileExpanding();
};

namespace {

//   A        (collapsed, with A1 and A2)
//     A1
//     A2
//   B
struct TTree {
    TTreeView View{nullptr};
    QTreeWidgetItem* A = new QTreeWidgetItem(QStringList(QStringLiteral("A")));
    QTreeWidgetItem* B = new QTreeWidgetItem(QStringList(QStringLiteral("B")));
    TTree() {
        View.addTopLevelItems({A, B});
        A->addChildren({new QTreeWidgetItem(QStringList(QStringLiteral("A1"))),
                        new QTreeWidgetItem(QStringList(QStringLiteral("A2")))});
        View.setCurrentItem(A);
    }
    QString Current() const { return View.currentItem() ? View.currentItem()->text(0) : QString(); }
};

} // namespace

void TestTreeView::keysTakenWhileExpanding_data() {
    QTest::addColumn<QList<int>>("whileExpanding");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<QString>("current");
    QTest::newRow("nothing meanwhile") << QList<int>() << QList<int>() << QStringLiteral("A");
    QTest::newRow("Down meanwhile") << QList<int>{Qt::Key_Down} << QList<int>()
                                    << QStringLiteral("A1");
    QTest::newRow("Down, Down meanwhile")
        << QList<int>{Qt::Key_Down, Qt::Key_Down} << QList<int>() << QStringLiteral("A2");
    QTest::newRow("End meanwhile") << QList<int>{Qt::Key_End} << QList<int>()
                                   << QStringLiteral("B");
    QTest::newRow("typed meanwhile") << QList<int>{Qt::Key_B} << QList<int>()
                                     << QStringLiteral("B");
    // Right on the expanded node goes to its first child, as ever.
    QTest::newRow("Right again afterwards") << QList<int>() << QList<int>{Qt::Key_Right}
                                            << QStringLiteral("A1");
    QTest::newRow("Down meanwhile, Down afterwards")
        << QList<int>{Qt::Key_Down} << QList<int>{Qt::Key_Down} << QStringLiteral("A2");
}

void TestTreeView::keysTakenWhileExpanding() {
    QFETCH(QList<int>, whileExpanding);
    QFETCH(QList<int>, after);
    QFETCH(QString, current);
    TTree tree;
    QStringList changes;
    tree.View.OnChange = [&](QTreeWidgetItem* node) { changes << node->text(0); };
    int expansions = 0;
    QObject::connect(&tree.View, &QTreeWidget::itemExpanded, &tree.View, [&] {
        ++expansions;
        for (int key : whileExpanding)
            QTest::keyClick(&tree.View, Qt::Key(key));
    });
    tree.View.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree.View));

    QTest::keyClick(&tree.View, Qt::Key_Right);
    for (int key : after)
        QTest::keyClick(&tree.View, Qt::Key(key));

    QCOMPARE(expansions, 1);
    QVERIFY(tree.A->isExpanded());
    QCOMPARE(tree.Current(), current);
    // The handler heard of every move, the last one being where it ended.
    QCOMPARE(changes.isEmpty() ? QStringLiteral("A") : changes.last(), current);
}

QTEST_MAIN(TestTreeView)
#include "test_treeview.moc"
