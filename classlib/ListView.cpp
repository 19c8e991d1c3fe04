/*
 * A flat table of entries built on QTreeView, with TListModel holding the entries and columns.
 * NewItem makes an entry that the view does not know yet; it can be filled in without any signal
 * until AddItems turns the entries made so far into rows in one insertion. From then on the
 * setters of TListItem report changes through the model, so the view repaints just that cell.
 * Clear destroys the entries, and with them every TListItem pointer handed out.
 */
#include "ListView.h"

#include "Accessible.h"
#include "Controls.h"
#include "FileExt.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

// The list's rows over its own storage of entries. Entries are made in
// blocks and never move, so a TListItem* stays valid until the list is
// cleared; made entries become rows in one step.
class TListModel : public QAbstractItemModel {
public:
    struct TColumn {
        QString Caption;
        Qt::Alignment Alignment;
    };

    explicit TListModel(TListView* view) : QAbstractItemModel(view), FView(view) {}

    QList<TColumn> Columns;
    int Rows = 0; // entries shown, the first ones made
    // Entries made, shown or not; never less than Rows. Those from Rows to Made - 1 wait for
    // ShowMade.
    int Made = 0;

    // Does no range check: index must be below Made. Index 5000, for example, is slot 904 of block
    // 1.
    TListItem* At(int index) const {
        return &FBlocks[size_t(index / BlockSize)][size_t(index % BlockSize)];
    }

    TListItem* Make() {
        // True when all blocks are full, and also at the start, where both sides are 0. Growing
        // FBlocks moves the pointers to the blocks and not the entries, which is why entries keep
        // their address.
        if (Made == int(FBlocks.size()) * BlockSize)
            FBlocks.push_back(std::make_unique<TListItem[]>(BlockSize));
        TListItem* item = At(Made);
        item->FView = FView;
        item->FRow = Made++;
        return item;
    }

    void ShowMade() {
        // With nothing new the range Rows to Made - 1 would end before it starts, which
        // beginInsertRows does not accept.
        if (Made == Rows)
            return;
        beginInsertRows(QModelIndex(), Rows, Made - 1);
        Rows = Made;
        endInsertRows();
    }

    void Clear() {
        beginResetModel();
        FBlocks.clear();
        Rows = Made = 0;
        endResetModel();
    }

    void Changed(const TListItem* item, int column, int role) {
        // An entry that is not a row yet has no index the view would know, so its changes go
        // unannounced; the view reads them when the row appears.
        if (item->FRow < Rows && column < Columns.size()) {
            const QModelIndex at = createIndex(item->FRow, column);
            emit dataChanged(at, at, {role});
        }
    }

    // Columns changes its size only between the begin and end calls, as views count on the old
    // number until then. Going from 3 columns to 1 removes columns 1 to 2; an equal count sends
    // nothing.
    void SetColumnCount(int count) {
        const int old = int(Columns.size());
        if (count < old) {
            beginRemoveColumns(QModelIndex(), count, old - 1);
            Columns.resize(count);
            endRemoveColumns();
        } else if (count > old) {
            beginInsertColumns(QModelIndex(), old, count - 1);
            Columns.resize(count);
            endInsertColumns();
        }
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
        if (parent.isValid() || row < 0 || row >= Rows || column < 0 || column >= Columns.size())
            return QModelIndex();
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : Rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(Columns.size());
    }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override {
        return !parent.isValid() && Rows > 0;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= Rows)
            return QVariant();
        const TListItem* item = At(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return item->text(index.column());
        case Qt::DecorationRole:
            return index.column() == 0 ? QVariant(FView->SmallImages.value(item->IconIndex()))
                                       : QVariant();
        case Qt::TextAlignmentRole:
            return int(FView->ColumnAlignment(index.column()) | Qt::AlignVCenter);
        case Qt::AccessibleDescriptionRole:
            return FView->SmallImageTexts.value(item->IconIndex());
        default:
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= Columns.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return Columns[section].Caption;
        if (role == Qt::TextAlignmentRole)
            return int(Columns[section].Alignment | Qt::AlignVCenter);
        return QVariant();
    }

private:
    static constexpr int BlockSize = 4096;

    TListView* FView;
    std::vector<std::unique_ptr<TListItem[]>> FBlocks;
};

// ---------------------------------------------------------------- TListItem

void TListItem::SetIconIndex(int index) {
    if (index == FIconIndex)
        return;
    FIconIndex = index;
    if (FView)
        FView->FModel->Changed(this, 0, Qt::DecorationRole);
}

QString TListItem::text(int column) const {
    if (column < 0 || column > 3)
        return QString();
    // A text that was set wins over the derived one. The bit, rather than an empty check, marks it
    // as set: after setText(2, "") bit 2 (value 4) is on and column 2 stays empty instead of
    // showing the file name.
    if (FTextsSet & (1u << column))
        return FTexts[column];
    // The title is no copy but a slice of the file name, cut in bytes before it is turned into
    // text. With "/home/song.mp3", from 6 and length 4 give "song".
    if (column == 0)
        return FileNameText(FInfo.FileName.mid(FTitleFrom, FTitleLength));
    if (column == 2)
        return FileNameText(FInfo.FileName);
    return QString();
}

void TListItem::setText(int column, const QString& text) {
    if (column < 0 || column > 3)
        return;
    FTexts[column] = text;
    FTextsSet |= quint8(1u << column);
    if (FView)
        FView->FModel->Changed(this, column, Qt::DisplayRole);
}

// Offsets count bytes of FInfo.FileName, not characters. No change is announced here, so a row
// already on screen is not told to repaint.
void TListItem::SetTitleBytes(qsizetype from, qsizetype length) {
    FTitleFrom = quint32(from);
    FTitleLength = quint32(length);
}

void TListItem::setSelected(bool selected) {
    // Selection works on model indexes, which an entry has only once it is shown; before that the
    // call does nothing.
    if (!FView || FRow >= FView->FModel->Rows)
        return;
    FView->selectionModel()->select(
        FView->FModel->index(FRow, 0),
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
            QItemSelectionModel::Rows);
}

// ---------------------------------------------------------------- TListView

TListView::TListView(QWidget* parent) : QTreeView(parent), FModel(new TListModel(this)) {
    Accessible::ShowAsTable(this);
    setModel(FModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the tree take one row's height for all of them instead of measuring each, which matters
    // for long lists.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    // Without this the header would widen narrow columns to the style's minimum; AddColumn allows
    // widths down to 0.
    header()->setMinimumSectionSize(0);
    HideInactiveSelection(this);
    ClearColumns();
}

void TListView::ClearColumns() {
    FModel->SetColumnCount(0);
}

void TListView::AddColumn(const QString& caption, int width, Qt::Alignment alignment) {
    // The first column is always left-aligned.
    if (FModel->Columns.isEmpty())
        alignment = Qt::AlignLeft;
    const int column = int(FModel->Columns.size());
    // The column has to exist first: the entry in Columns and the header section whose width is
    // set below are both created by this call.
    FModel->SetColumnCount(column + 1);
    FModel->Columns[column] = {caption, alignment};
    // The insertion was announced while the caption was still empty, so the header has to be told
    // to read it again.
    emit FModel->headerDataChanged(Qt::Horizontal, column, column);
    setColumnWidth(column, qMax(0, width));
}

int TListView::ColumnCount() const {
    return int(FModel->Columns.size());
}

QString TListView::ColumnCaption(int column) const {
    return column >= 0 && column < FModel->Columns.size() ? FModel->Columns[column].Caption
                                                          : QString();
}

int TListView::ColumnWidth(int column) const {
    return header()->sectionSize(column);
}

Qt::Alignment TListView::ColumnAlignment(int column) const {
    return column >= 0 && column < FModel->Columns.size() ? FModel->Columns[column].Alignment
                                                          : Qt::Alignment();
}

int TListView::Count() const {
    return FModel->Rows;
}

TListItem* TListView::Item(int index) const {
    return index >= 0 && index < FModel->Rows ? FModel->At(index) : nullptr;
}

TListItem* TListView::Selected() const {
    int first = -1;
    // selectedRows() promises no order by row, so the smallest is searched for: with rows 7, 3 and
    // 5 selected the result is entry 3. Null when nothing is selected.
    for (const QModelIndex& row : selectionModel()->selectedRows())
        if (first < 0 || row.row() < first)
            first = row.row();
    return first < 0 ? nullptr : Item(first);
}

bool TListView::HasSelection() const {
    return selectionModel()->hasSelection();
}

void TListView::Clear() {
    // Done while the rows still exist, so that listeners get the signals for the lost selection;
    // the model reset that follows drops a selection silently.
    selectionModel()->clear();
    FModel->Clear();
}

TListItem* TListView::NewItem() {
    return FModel->Make();
}

void TListView::AddItems() {
    FModel->ShowMade();
}

int TListView::indexOfTopLevelItem(const TListItem* item) const {
    // Gives -1 for null, for an entry of another list and for one that is made but not shown.
    return item && item->FView == this && item->FRow < FModel->Rows ? item->FRow : -1;
}

QRect TListView::visualItemRect(const TListItem* item) const {
    const int row = indexOfTopLevelItem(item);
    if (row < 0 || FModel->Columns.isEmpty())
        return QRect();
    const int first = header()->logicalIndexAt(0);
    const int last = header()->logicalIndexAt(header()->length() - 1);
    // Joins the cells found at the two ends of the header into one rectangle. logicalIndexAt gives
    // -1 where no column lies at that position; the first or last column by number stands in then.
    return visualRect(FModel->index(row, first < 0 ? 0 : first)) |
           visualRect(FModel->index(row, last < 0 ? ColumnCount() - 1 : last));
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    // The double-click is the left button's only.
    if (OnDblClick && event->button() == Qt::LeftButton)
        OnDblClick();
}

void TListView::keyPressEvent(QKeyEvent* event) {
    if (OnKeyDown) {
        int key = event->key();
        // The handler sees the key before the tree acts on it. It gets a local copy, so the event
        // reaches QTreeView unchanged whatever the handler does with key.
        OnKeyDown(key, event->modifiers());
    }
    QTreeView::keyPressEvent(event);
    // Has to follow the base class, which moves the current row in response to the key.
    SelectWhereKeysLand(this, event);
}
