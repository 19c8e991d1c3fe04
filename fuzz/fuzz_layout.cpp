// Fuzzes the column layout parser with any text (the input read as UTF-8).
//
// Contract: a layout with n "+" gives n + 1 columns, or fails with the
// conversion error after at most n of them; no caption holds a separator; and
// the layout written for the columns it gave reads back as the same columns
// and the same text (what the window relies on when it captures the columns
// and applies the capture again).

#include "Exceptions.h"
#include "FuzzCheck.h"
#include "LayoutText.h"

namespace {

std::vector<TColumnSpec> Parse(QStringView layout) {
    std::vector<TColumnSpec> columns;
    ParseColumnLayout(layout, [&](TColumnSpec&& column) { columns.push_back(std::move(column)); });
    return columns;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString layout =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const size_t plusCount = size_t(layout.count(u'+'));

    std::vector<TColumnSpec> columns;
    bool failed = false;
    try {
        ParseColumnLayout(layout,
                          [&](TColumnSpec&& column) { columns.push_back(std::move(column)); });
    } catch (const EConvertError& e) {
        failed = true;
        FUZZ_CHECK(e.Message.endsWith(QStringLiteral("' ist kein gültiger Integerwert")));
    }
    FUZZ_CHECK(failed ? columns.size() <= plusCount : columns.size() == plusCount + 1);

    for (const TColumnSpec& column : columns) {
        FUZZ_CHECK(!column.Caption.contains(u'+') && !column.Caption.contains(u':') &&
                   !column.Caption.contains(u'?'));
        FUZZ_CHECK(column.Alignment == Qt::AlignLeft || column.Alignment == Qt::AlignRight ||
                   column.Alignment == Qt::AlignHCenter);
    }
    if (columns.empty())
        return 0;

    const QString captured = FormatColumnLayout(columns);
    std::vector<TColumnSpec> again;
    try {
        again = Parse(captured);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!"a captured layout fails to apply");
    }
    FUZZ_CHECK(again == columns);
    FUZZ_CHECK(FormatColumnLayout(again) == captured);
    return 0;
}
