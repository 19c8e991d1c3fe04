#include "TreeView.h"

#include "Accessible.h"
#include "Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
    Accessible::Install();
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { CurrentChanged(node); });
    // Readers hear a node open or close.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        Accessible::ExpandedChanged(this, indexFromItem(node), true);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        Accessible::ExpandedChanged(this, indexFromItem(node), false);
    });
}

void TTreeView::CurrentChanged(QTreeWidgetItem* node) {
    ++FMoves;
    // A press makes the node current first and highlights it afterwards:
    // the event waits until the press is complete.
    if (FPressing) {
        FChanged = true;
        return;
    }
    if (OnChange)
        OnChange(node);
}

void TTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    FPressing = true;
    FChanged = false;
    QTreeWidget::mousePressEvent(event);
    FPressing = false;
    if (FChanged) {
        FChanged = false;
        if (OnChange)
            OnChange(currentItem());
    }
}

void TTreeView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void TTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

// The key handling makes the node this returns current once it is back. A
// move that expands a node runs the expansion's handlers first; when the
// current node moved while they ran (keys typed ahead), the node it
// reached stays current.
QModelIndex TTreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const unsigned moves = FMoves;
    const QModelIndex target = QTreeWidget::moveCursor(action, modifiers);
    return FMoves == moves ? target : currentIndex();
}

void TTreeView::keyPressEvent(QKeyEvent* event) {
    QTreeWidget::keyPressEvent(event);
    SelectWhereKeysLand(this, event);
}
