// Column layouts: "Caption:Width[?alignment]" segments joined by "+".

#include "SysUtils.h"
#include "Unit1.h"

void TForm1::FormShow(QObject*) {
    FileLayout = DefaultFileLayout;
    ApplyColumnLayout(FileLayout);
    FileColumnsShown = true;
}

void TForm1::ApplyColumnLayout(const QString& Layout) {
    if (Layout == AppliedLayout)
        return;
    AppliedLayout = Layout;
    FileView->ClearColumns();
    QString token;
    QString caption;
    int width = 0;
    bool aligned = false;
    auto finishColumn = [&] {
        Qt::Alignment alignment = Qt::AlignLeft;
        if (aligned) {
            if (token == u"right")
                alignment = Qt::AlignRight;
            else if (token == u"center")
                alignment = Qt::AlignHCenter;
        } else {
            width = StrToInt(token);
        }
        token.clear();
        FileView->AddColumn(caption, width, alignment);
    };
    for (const QChar c : Layout) {
        if (c == u'+') {
            finishColumn();
            caption.clear();
            width = 0;
            aligned = false;
        } else if (c == u':') {
            caption = token;
            token.clear();
        } else if (c == u'?') {
            width = StrToInt(token);
            token.clear();
            aligned = true;
        } else {
            token += c;
        }
    }
    finishColumn();
}

QString TForm1::CaptureColumnLayout() {
    QString layout;
    const int count = FileView->ColumnCount();
    for (int i = 0; i < count; ++i) {
        layout += FileView->ColumnCaption(i) + u':' + QString::number(FileView->ColumnWidth(i));
        const Qt::Alignment alignment = FileView->ColumnAlignment(i);
        if (alignment & Qt::AlignHCenter)
            layout += QStringLiteral("?center");
        else if (alignment & Qt::AlignRight)
            layout += QStringLiteral("?right");
        if (i < count - 1)
            layout += u'+';
    }
    return layout;
}
