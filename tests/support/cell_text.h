#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStyle>
#include <QTableView>

namespace quillon::testing {

// Whether a text shows in full in a cell of the view's column: the style draws a cell's
// text inside the cell less the grid line and its text margin either side, in the
// view's font, and elides what does not fit.
inline bool shown_in_full(const QTableView& view, int column, const QString& text) {
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int room = view.columnWidth(column) - (view.showGrid() ? 1 : 0) - 2 * margin;
    return view.fontMetrics().elidedText(text, Qt::ElideRight, room) == text;
}

}  // namespace quillon::testing
