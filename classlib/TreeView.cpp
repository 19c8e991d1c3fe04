#include "TreeView.h"

#include "Accessible.h"
#include "Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent) {
    Accessible::Install();
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { CurrentChanged(node); });
}

void TTreeView::CurrentChanged(QTreeWidgetItem* node) {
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

void TTreeView::keyPressEvent(QKeyEvent* event) {
    QTreeWidget::keyPressEvent(event);
    SelectOnFirstArrow(this, event);
}
