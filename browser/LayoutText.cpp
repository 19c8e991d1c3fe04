#include "LayoutText.h"

#include "SysUtils.h"

// Work is linear in the length of Layout: every character is looked at once
// and copied at most once (into the token, then into a caption or a width),
// and a layout of n characters gives at most n + 1 columns (one per "+" and
// one at the end).
void ParseColumnLayout(QStringView Layout, const std::function<void(TColumnSpec&&)>& AddColumn) {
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
        AddColumn(TColumnSpec{caption, width, alignment});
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

QString FormatColumnLayout(const std::vector<TColumnSpec>& Columns) {
    QString layout;
    for (size_t i = 0; i < Columns.size(); ++i) {
        const TColumnSpec& column = Columns[i];
        layout += column.Caption + u':' + QString::number(column.Width);
        if (column.Alignment & Qt::AlignHCenter)
            layout += QStringLiteral("?center");
        else if (column.Alignment & Qt::AlignRight)
            layout += QStringLiteral("?right");
        if (i + 1 < Columns.size())
            layout += u'+';
    }
    return layout;
}
