// Column layouts: "Caption:Width[?alignment]" segments joined by "+"; the
// text itself is read and written in LayoutText.cpp.

#include "LayoutText.h"
#include "Unit1.h"

void TForm1::FormShow(QObject*) {
    FileLayout = DefaultFileLayout;
    ApplyColumnLayout(FileLayout);
    // Tells TreeViewChange that the file columns are on show, so it captures them before switching
    // layouts.
    FileColumnsShown = true;
}

void TForm1::ApplyColumnLayout(const QString& Layout) {
    // Selecting another folder with unchanged columns keeps the header as it is; a dragged width
    // changes the captured text and so rebuilds it.
    if (Layout == AppliedLayout)
        return;
    AppliedLayout = Layout;
    FileView->ClearColumns();
    ParseColumnLayout(Layout, [this](TColumnSpec&& column) {
        FileView->AddColumn(column.Caption, column.Width, column.Alignment);
    });
}

// Reads the live header, so widths the user dragged survive in FileLayout while other columns are
// shown.
QString TForm1::CaptureColumnLayout() {
    std::vector<TColumnSpec> columns;
    const int count = FileView->ColumnCount();
    columns.reserve(count);
    for (int i = 0; i < count; ++i)
        columns.push_back(TColumnSpec{FileView->ColumnCaption(i), FileView->ColumnWidth(i),
                                      FileView->ColumnAlignment(i)});
    return FormatColumnLayout(columns);
}
