#pragma once
// The report list of audio files: one row per entry, columns built from a
// column layout, each entry carrying its TListItemInfo.

#include "ListItemInfo.h"

#include <QTreeWidget>

#include <functional>
#include <memory>

class TListItem : public QTreeWidgetItem {
public:
    explicit TListItem(std::unique_ptr<TListItemInfo> data) : FData(std::move(data)) {}

    TListItemInfo* Data() const { return FData.get(); }
    int IconIndex() const { return FIconIndex; }
    // Shows the list's small icon of that index; no work when unchanged.
    void SetIconIndex(int index);

    // The icon and the column alignment come from the list.
    QVariant data(int column, int role) const override;

private:
    std::unique_ptr<TListItemInfo> FData;
    int FIconIndex = -1;
};

class TListView : public QTreeWidget {
public:
    explicit TListView(QWidget* parent);

    QList<QIcon> SmallImages;

    // Columns: removing all, adding one at the right end, reading them back.
    void ClearColumns();
    void AddColumn(const QString& caption, int width, Qt::Alignment alignment);
    int ColumnCount() const { return FAlignments.size(); }
    QString ColumnCaption(int column) const;
    int ColumnWidth(int column) const;
    Qt::Alignment ColumnAlignment(int column) const { return FAlignments.value(column); }

    int Count() const { return topLevelItemCount(); }
    TListItem* Item(int index) const; // nullptr past the end
    TListItem* Selected() const;      // the first selected entry in list order
    bool HasSelection() const;        // cheap: no list of the selected entries is made
    void Clear();

    // Builds an entry (caption, the three sub-items, record) ready to be added.
    TListItem* NewItem(const QString& caption, const QString& fileName,
                       std::unique_ptr<TListItemInfo> data);

    std::function<void()> OnDblClick;
    std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<Qt::Alignment> FAlignments;
};
