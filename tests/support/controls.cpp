/*
 * Test helpers that find controls below a window by objectName and read or set their state.
 * control_enabled handles both menu actions and widgets, while the connect-list helpers work on
 * the table named Connect_MSFlexGrid and use the check box in column 0 of each row.
 */
#include "support/controls.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTableWidget>
#include <QWidget>
#include <algorithm>

namespace quillon::testing {

bool control_enabled(const QObject& root, const char* name) {
    QObject* found = root.findChild<QObject*>(QString::fromLatin1(name));
    // A missing control records a test failure, but the function carries on and returns false.
    EXPECT_NE(found, nullptr) << name;
    // A QAction is not a QWidget, so it is tried first, and anything that is neither counts as
    // disabled.
    if (auto* action = qobject_cast<QAction*>(found)) {
        return action->isEnabled();
    }
    auto* widget = qobject_cast<QWidget*>(found);
    return widget != nullptr && widget->isEnabled();
}

}  // namespace quillon::testing

namespace quillon::testing {

namespace {

QTableWidget* connect_list(QWidget& connect_window) {
    auto* grid = connect_window.findChild<QTableWidget*>(QStringLiteral("Connect_MSFlexGrid"));
    EXPECT_NE(grid, nullptr);
    return grid;
}

}  // namespace

void set_connect_ticks(QWidget& connect_window, const std::vector<int>& rows) {
    QTableWidget* grid = connect_list(connect_window);
    // The missing list has already been recorded as a failure, so nothing is ticked.
    if (grid == nullptr) {
        return;
    }
    for (int row = 0; row < grid->rowCount(); ++row) {
        const bool ticked = std::find(rows.begin(), rows.end(), row) != rows.end();
        // Every row is set, so rows not listed end up unticked, and listed numbers past the last
        // row have no effect.
        grid->item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<int> connect_ticks(QWidget& connect_window) {
    std::vector<int> rows;
    QTableWidget* grid = connect_list(connect_window);
    for (int row = 0; grid != nullptr && row < grid->rowCount(); ++row) {
        if (grid->item(row, 0)->checkState() == Qt::Checked) {
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace quillon::testing
