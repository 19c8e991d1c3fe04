#pragma once
// The report list of audio files: one row per entry, columns built from a
// column layout, each entry carrying its TListItemInfo.
//
// The entries live in the list's own storage, made in blocks: adding a
// folder of 100 000 files costs no allocation per entry beyond its record's
// path, and the view learns of all new rows at once. The texts of the title
// and path columns are made from the record's path when painted.

#include "ListItemInfo.h"

#include <QAbstractItemModel>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class TListView;

class TListItem {
public:
    TListItemInfo* Data() { return &FInfo; }
    const TListItemInfo* Data() const { return &FInfo; }
    int IconIndex() const { return FIconIndex; }
    // Shows the list's small icon of that index; no work when unchanged.
    void SetIconIndex(int index);

    // Column texts: 0 the title, 1 the length, 2 the full path, 3 the size.
    QString text(int column) const;
    void setText(int column, const QString& text);
    // The title is the bytes [from, from + length) of the record's path,
    // shown as text, until a text is set for it.
    void SetTitleBytes(qsizetype from, qsizetype length);

    void setSelected(bool selected);

private:
    friend class TListView;
    friend class TListModel;

    TListView* FView = nullptr;
    int FRow = -1;
    int FIconIndex = -1;
    quint32 FTitleFrom = 0;
    quint32 FTitleLength = 0;
    quint8 FTextsSet = 0; // a bit per column whose text was set
    TListItemInfo FInfo;
    QString FTexts[4];
};

class TListModel;

class TListView : public QTreeView {
public:
    explicit TListView(QWidget* parent);

    QList<QIcon> SmallImages;
    // What each small icon says to screen readers: an entry's accessible
    // description is the text of the icon it shows ("" for none).
    QStringList SmallImageTexts;

    // Columns: removing all, adding one at the right end, reading them back.
    void ClearColumns();
    void AddColumn(const QString& caption, int width, Qt::Alignment alignment);
    int ColumnCount() const;
    QString ColumnCaption(int column) const;
    int ColumnWidth(int column) const;
    Qt::Alignment ColumnAlignment(int column) const;

    int Count() const;
    TListItem* Item(int index) const; // nullptr past the end
    TListItem* Selected() const;      // the first selected entry in list order
    bool HasSelection() const;        // cheap: no list of the selected entries is made
    void Clear();

    // Makes an entry at the end, with an empty record; it is not shown and
    // not counted until AddItems.
    TListItem* NewItem();
    // Adds the entries made since the last call, in one step.
    void AddItems();

    int indexOfTopLevelItem(const TListItem* item) const; // -1 for none of this list's
    QRect visualItemRect(const TListItem* item) const;    // the whole row, in the viewport

    std::function<void()> OnDblClick;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TListItem;

    TListModel* FModel;
};
