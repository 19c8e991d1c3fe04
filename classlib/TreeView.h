#pragma once
// The folder tree control. Only the left button selects a node: a right or
// middle click leaves the selection where it is. The change event comes
// after the control has finished handling the press, so that a handler that
// pumps messages, and a press that arrives while it does, always find the
// highlighted node and the current node the same. Likewise a key whose
// handling pumps messages (an arrow that expands a node, whose handler
// fills the tree) leaves the current node where keys taken meanwhile moved
// it, instead of moving it back afterwards.

#include <QTreeWidget>

#include <functional>

class TTreeView : public QTreeWidget {
public:
    explicit TTreeView(QWidget* parent);

    // Runs whenever the current node moves, by mouse or keyboard.
    std::function<void(QTreeWidgetItem* node)> OnChange;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void CurrentChanged(QTreeWidgetItem* node);

    bool FPressing = false; // inside the control's own handling of a press
    bool FChanged = false;  // the current node moved during that handling
    unsigned FMoves = 0;    // times the current node moved
};
