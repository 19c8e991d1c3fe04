#pragma once
// The column layout text: "Caption:Width[?alignment]" segments joined by "+".
// Pure text work (Qt Core only), shared by the window's ApplyColumnLayout and
// CaptureColumnLayout and by the fuzzer of the parser.

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

struct TColumnSpec {
    QString Caption;
    int Width = 0;
    Qt::Alignment Alignment = Qt::AlignLeft; // AlignLeft, AlignRight or AlignHCenter

    bool operator==(const TColumnSpec&) const = default;
};

// Reads Layout from left to right and hands each column to AddColumn as soon
// as its segment ends; every layout, the empty one included, ends with one
// more column. A width that is not an integer raises EConvertError ("'%s' ist
// kein gültiger Integerwert") from StrToInt; the columns handed over before
// it stay handed over.
void ParseColumnLayout(QStringView Layout, const std::function<void(TColumnSpec&&)>& AddColumn);

// The layout text of Columns, left to right: "Caption:Width", then "?center"
// or "?right" unless left-aligned, joined by "+". Empty for no columns.
QString FormatColumnLayout(const std::vector<TColumnSpec>& Columns);
