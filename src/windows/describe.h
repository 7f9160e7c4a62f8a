#pragma once

#include <QString>
#include <QWidget>

namespace quillon {

// A control without a caption: named for assistive tools and explained in a tip.
inline void describe(QWidget* control, const QString& name, const QString& tip) {
    control->setAccessibleName(name);
    control->setToolTip(tip);
}

}  // namespace quillon
