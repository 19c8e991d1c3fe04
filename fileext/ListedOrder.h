#pragma once
// The order of a folder listing: ascending by the listed text (a file's name,
// a folder's name in brackets), ignoring case in the current locale; names
// whose texts compare equal go by their bytes.

#include <QByteArrayList>

// Sorts names into the listing's order. Names of printable ASCII characters
// only are ordered by the collator's ranks of those characters, which are
// taken and checked once per locale; every other name by the collator's sort
// key. Where the ranks do not hold (a locale that sorts two letters as one),
// every name goes by its sort key.
void SortByListedText(QByteArrayList& names, bool bracketed);

// The same order with every name by its sort key: what the ranks are checked
// against.
void SortByCollatorKeys(QByteArrayList& names, bool bracketed);

// Whether the current locale's order of printable ASCII texts follows the
// ranks of their characters, so that SortByListedText takes its fast path.
bool AsciiRanksHold();
