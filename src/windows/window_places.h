#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace quillon {

// Top-left corner that centres a window of the given size on its owner's frame, kept
// inside the available screen area (its top-left corner first, for a window larger than
// the area).
QPoint position_over(QSize window, QRect owner, QRect available);

// Where the program's windows were: each window's geometry is kept in the settings file
// under its object name when it is hidden, and given back when it is made again.
class WindowPlaces final : public QObject {
  public:
    // Remembers nothing when `settings_file` is empty.
    explicit WindowPlaces(QString settings_file, QObject* parent = nullptr);

    // Gives the window the geometry kept for it; false when none is kept.
    bool restore(QWidget& window) const;
    // Keeps the window's geometry now and whenever it is hidden from now on.
    void track(QWidget& window);
    void save(const QWidget& window) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString settings_file_;
};

}  // namespace quillon
