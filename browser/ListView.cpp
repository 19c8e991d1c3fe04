/*
 * Presents a tree widget as a flat table whose columns are set at run time. The list of alignments
 * also serves as the column count, and entries look up their icon and alignment in the view when
 * asked, so they depend on the list they sit in. Columns are cleared first, then added from left
 * to right.
 */
#include "ListView.h"

#include "Controls.h"

#include <QHeaderView>
#include <QKeyEvent>

void TListItem::SetIconIndex(int index) {
    if (index == FIconIndex)
        return;
    FIconIndex = index;
    // An entry not yet in a list has nothing to repaint; its index is read once it is shown.
    if (treeWidget())
        emitDataChanged();
}

QVariant TListItem::data(int column, int role) const {
    auto* view = static_cast<TListView*>(treeWidget());
    if (role == Qt::DecorationRole && column == 0)
        return view ? QVariant(view->SmallImages.value(FIconIndex)) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return view ? QVariant(int(view->ColumnAlignment(column) | Qt::AlignVCenter)) : QVariant();
    return QTreeWidgetItem::data(column, role);
}

TListView::TListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    // A stretched last column would report its stretched width, which would then end up in the
    // captured layout.
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    // Fixed positions keep column numbers equal to the order on screen.
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(0);
    HideInactiveSelection(this);
    ClearColumns();
}

void TListView::ClearColumns() {
    FAlignments.clear();
    setColumnCount(0);
}

void TListView::AddColumn(const QString& caption, int width, Qt::Alignment alignment) {
    // The first column is always left-aligned.
    if (FAlignments.isEmpty())
        alignment = Qt::AlignLeft;
    FAlignments.append(alignment);
    // The new column is the last one: with two present, the list grows to three and column is 2.
    const int column = FAlignments.size() - 1;
    setColumnCount(FAlignments.size());
    headerItem()->setText(column, caption);
    headerItem()->setTextAlignment(column, alignment | Qt::AlignVCenter);
    setColumnWidth(column, qMax(0, width));
}

QString TListView::ColumnCaption(int column) const {
    return headerItem()->text(column);
}

int TListView::ColumnWidth(int column) const {
    return header()->sectionSize(column);
}

TListItem* TListView::Item(int index) const {
    return static_cast<TListItem*>(topLevelItem(index));
}

TListItem* TListView::Selected() const {
    int first = -1;
    // Selected rows come in no promised order, so the smallest wins: 7, 3, 5 gives 3.
    for (const QModelIndex& row : selectionModel()->selectedRows())
        if (first < 0 || row.row() < first)
            first = row.row();
    return first < 0 ? nullptr : Item(first);
}

bool TListView::HasSelection() const {
    return selectionModel()->hasSelection();
}

void TListView::Clear() {
    // Deletes the entries with their records; the header and columns stay.
    clear();
}

TListItem* TListView::NewItem(const QString& caption, const QString& fileName,
                              std::unique_ptr<TListItemInfo> data) {
    auto* item = new TListItem(std::move(data));
    item->setText(0, caption);
    // Columns 1 and 3 stay empty until LoadMetadata writes the length and size.
    item->setText(2, fileName);
    return item;
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick();
}

void TListView::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) {
        int key = event->key();
        OnKeyDown(key, event->modifiers());
    }
    QTreeWidget::keyPressEvent(event);
}
