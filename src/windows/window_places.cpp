/*
 * Saves and restores top-level window geometry in an INI settings file, keyed by object name, and
 * centres windows on their owner.
 */
#include "windows/window_places.h"

#include <QEvent>
#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace quillon {

namespace {

QString geometry_key(const QWidget& window) {
    return QStringLiteral("windows/") + window.objectName();
}

}  // namespace

// QRect::right() is left + width − 1, hence the +1. Example: owner (1800, 0, 200, 200), 400-wide
// window, available (0, 0, 1920, 1080): x = 1700, clamped to 1520. The final max favours the
// top-left when the window is larger than the area.
QPoint position_over(QSize window, QRect owner, QRect available) {
    QPoint corner(owner.left() + (owner.width() - window.width()) / 2,
                  owner.top() + (owner.height() - window.height()) / 2);
    corner.setX(std::min(corner.x(), available.right() + 1 - window.width()));
    corner.setY(std::min(corner.y(), available.bottom() + 1 - window.height()));
    return {std::max(corner.x(), available.left()), std::max(corner.y(), available.top())};
}

WindowPlaces::WindowPlaces(QString settings_file, QObject* parent)
    : QObject(parent), settings_file_(std::move(settings_file)) {}

bool WindowPlaces::restore(QWidget& window) const {
    // An unnamed window would share the bare "windows/" key, so nothing is kept for it.
    if (settings_file_.isEmpty() || window.objectName().isEmpty()) {
        return false;
    }
    const QSettings settings(settings_file_, QSettings::IniFormat);
    const QByteArray kept = settings.value(geometry_key(window)).toByteArray();
    return !kept.isEmpty() && window.restoreGeometry(kept);
}

void WindowPlaces::track(QWidget& window) {
    window.installEventFilter(this);
}

void WindowPlaces::save(const QWidget& window) const {
    if (settings_file_.isEmpty() || window.objectName().isEmpty()) {
        return;
    }
    QSettings settings(settings_file_, QSettings::IniFormat);
    settings.setValue(geometry_key(window), window.saveGeometry());
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* event) {
    // Hide events of child widgets are ignored; only windows are saved.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        const auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow()) {
            save(*window);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillon
