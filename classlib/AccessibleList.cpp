/*
 * Presents an item view to screen readers as a flat table. The table object turns child numbers,
 * points and row/column pairs into cells, makes each cell when it is first asked for, and
 * remembers it by its id in Qt's accessibility cache. A cell stores only its view, row and column,
 * and reads text, rectangle and state from the view and model at each call. Cells find the table
 * again through the interface Qt holds for the view. Model changes reported to the table decide
 * whether the remembered cells are kept or deleted.
 */
#include "AccessibleList.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTreeView>

namespace {

class TAccessibleList;

// One place of the list: a header cell (row -1) or the cell of an entry.
class TAccessibleCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TAccessibleCell(QAbstractItemView* view, int row, int column)
        : FView(view), FRow(row), FColumn(column) {}

    // A reader may still hold a cell after the view has gone or the model has shrunk, so text(),
    // rect() and state() check this first. Row -1 passes, being the header.
    bool isValid() const override {
        if (!FView || !FView->model())
            return false;
        const QAbstractItemModel* model = FView->model();
        return FColumn >= 0 && FColumn < model->columnCount() && FRow >= -1 &&
               FRow < model->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Asks Qt for the view's interface at each call instead of keeping a pointer, so a destroyed
    // view gives null.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(FView.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return QString();
        const QAbstractItemModel* model = FView->model();
        if (FRow < 0)
            return t == QAccessible::Name
                       ? model->headerData(FColumn, Qt::Horizontal, Qt::DisplayRole).toString()
                       : QString();
        const QModelIndex at = model->index(FRow, FColumn);
        if (t == QAccessible::Name)
            return model->data(at, Qt::DisplayRole).toString();
        if (t == QAccessible::Description)
            return model->data(at, Qt::AccessibleDescriptionRole).toString();
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return QRect();
        // Only a tree view's visible header has a place on the screen; otherwise the header cell
        // reports an empty rectangle. The section position is relative to the header's viewport,
        // so horizontal scrolling is already accounted for before the mapping to screen
        // coordinates.
        if (FRow < 0) {
            const auto* tree = qobject_cast<const QTreeView*>(FView.data());
            const QHeaderView* header = tree ? tree->header() : nullptr;
            if (!header || header->isHidden())
                return QRect();
            const QRect r(header->sectionViewportPosition(FColumn), 0,
                          header->sectionSize(FColumn), header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = FView->visualRect(FView->model()->index(FRow, FColumn));
        return QRect(FView->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return FRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        const QRect shown = FView->viewport()->rect();
        if (FRow >= 0) {
            const QModelIndex at = FView->model()->index(FRow, FColumn);
            // Both rectangles are in viewport coordinates, so they can be compared without
            // mapping.
            if (!shown.intersects(FView->visualRect(at)))
                st.offscreen = true;
            st.selectable = true;
            st.focusable = true;
            if (FView->selectionModel() && FView->selectionModel()->isRowSelected(FRow, {}))
                st.selected = true;
            // Only the row is compared: while the view has the focus, every cell of the current
            // row reports it, whereas the table's focusChild() names the one cell in the current
            // column.
            if (FView->currentIndex().row() == FRow && FView->hasFocus())
                st.focused = true;
        }
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast matters: with two base classes the table cell part lies at another address than
        // the object, and the caller gets a bare void pointer.
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return state().selected; }
    // Defined after TAccessibleList, whose full declaration it needs.
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return FColumn; }
    int rowIndex() const override { return FRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<QAbstractItemView> FView;
    int FRow;
    int FColumn;
};

// The children, in the order Qt's views count them in their events: the
// header cells first, then the cells row by row.
class TAccessibleList : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TAccessibleList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~TAccessibleList() override { Forget(); }

    // The cast holds because the constructor accepts nothing but an item view.
    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }
    int Columns() const { return View()->model() ? View()->model()->columnCount() : 0; }
    int Rows() const { return View()->model() ? View()->model()->rowCount() : 0; }

    // Returns the cell for a place, row -1 being the header, or null outside the table. Repeated
    // calls give the same object until Forget() runs or Qt drops the id.
    QAccessibleInterface* Cell(int row, int column) const {
        if (column < 0 || column >= Columns() || row < -1 || row >= Rows())
            return nullptr;
        // With 3 columns, row 1 and column 2 give (1 + 1) * 3 + 2 = 8. The key depends on the
        // column count, so remembered cells must not outlive a change of it.
        const int index = (row + 1) * Columns() + column;
        const auto it = FCells.constFind(index);
        // An id may no longer lead to an interface; a new cell is then made and its id replaces
        // the old one under the same key.
        if (it != FCells.constEnd())
            if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*it))
                return cell;
        auto* cell = new TAccessibleCell(View(), row, column);
        // Registering hands the cell to Qt's cache, which owns it from then on; it must be deleted
        // through its id, as Forget() does.
        FCells.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    int childCount() const override { return (Rows() + 1) * Columns(); }
    QAccessibleInterface* child(int index) const override {
        // Without columns there are no children, and the division below would be by zero.
        const int columns = Columns();
        if (columns <= 0 || index < 0)
            return nullptr;
        // The reverse of the key in Cell(): with 3 columns, child 8 is row 8 / 3 - 1 = 1 and
        // column 8 % 3 = 2, while children 0 to 2 get row -1.
        return Cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || child->parent() != this)
            return -1;
        // The view can be the parent of other interfaces too, such as those of its child widgets;
        // only cells have a number here.
        if (child->role() != QAccessible::Cell && child->role() != QAccessible::ColumnHeader)
            return -1;
        auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!cell)
            return -1;
        return (cell->rowIndex() + 1) * Columns() + cell->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint p = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex at = View()->indexAt(p);
        return at.isValid() ? Cell(at.row(), at.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        return current.isValid() ? Cell(current.row(), current.column()) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        // Row -1 is refused, as a header is not a table row; readers reach it through child() or
        // columnHeaderCells().
        return row >= 0 ? Cell(row, column) : nullptr;
    }
    int selectedCellCount() const override { return selectedRowCount() * Columns(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows())
            for (int column = 0; column < Columns(); ++column)
                cells << Cell(row, column);
        return cells;
    }
    QString columnDescription(int column) const override {
        return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString()
                               : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return Rows(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        // The selection model lists fully selected rows in no promised order, hence the sorting.
        // Cell counts follow from whole rows: 2 rows of 3 columns make 6 selected cells.
        QList<int> rows;
        if (QItemSelectionModel* selection = View()->selectionModel())
            for (const QModelIndex& row : selection->selectedRows())
                rows << row.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return View()->selectionModel() && View()->selectionModel()->isRowSelected(row, {});
    }
    bool selectRow(int row) override {
        if (!View()->selectionModel() || row < 0 || row >= Rows())
            return false;
        // Without a clearing flag the row is added to what is already selected; the Rows flag
        // widens the index in column 0 to the whole row.
        View()->selectionModel()->select(View()->model()->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (!View()->selectionModel() || row < 0 || row >= Rows())
            return false;
        View()->selectionModel()->select(View()->model()->index(row, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }

    // Rows added at the end leave every place as it was; anything else
    // gives up all cells made so far.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // The model already holds the new rows. Adding 2 to 10 gives Rows() = 12 and lastRow() =
        // 11, so the cells stay; inserting the 2 at the top gives lastRow() = 1, and they go.
        if (event->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted &&
            event->lastRow() >= Rows() - 1)
            return;
        Forget();
    }

private:
    void Forget() {
        // The table is emptied before the first deletion, so a call to Cell() made meanwhile
        // cannot find an id about to be deleted.
        const auto ids = FCells;
        FCells.clear();
        for (QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Mutable because Cell() is const, as its callers are, yet adds entries.
    mutable QHash<int, QAccessible::Id> FCells; // by child index
};

QList<QAccessibleInterface*> TAccessibleCell::columnHeaderCells() const {
    // The cast is unchecked: the interface Qt holds for the view must be a TAccessibleList.
    auto* list = static_cast<TAccessibleList*>(parent());
    QAccessibleInterface* header = list ? list->Cell(-1, FColumn) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

} // namespace

// The new object is not registered here; it belongs to the caller.
QAccessibleInterface* NewAccessibleList(QAbstractItemView* view) {
    return new TAccessibleList(view);
}
