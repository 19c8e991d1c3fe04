#pragma once
// The report list as screen readers see it: a table with a header cell per
// column (named by its caption) and a cell per entry and column. Qt's own
// presents a tree view, which the list is made from, as a tree and keeps
// the cells it made after the list was refilled; these cells stand for a
// place (row, column), say what the list shows there now, and are all
// given up whenever the list's rows or columns change other than by rows
// added at the end.

class QAbstractItemView;
class QAccessibleInterface;

QAccessibleInterface* NewAccessibleList(QAbstractItemView* view);
