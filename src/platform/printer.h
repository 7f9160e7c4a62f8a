#pragma once

#include <QImage>
#include <QString>

class QPainter;

namespace quillon {

// Printing one picture on one landscape page, at its natural size with its top-left
// corner at the page origin.
class Printer {
  public:
    virtual ~Printer() = default;
    // Whether there is anything to print on.
    virtual bool available() const = 0;
    // False when nothing could be printed (no printer, the device refused).
    virtual bool print_image(const QImage& image) = 0;
};

// The system's default printer (CUPS); with none installed nothing is printed.
class SystemPrinter final : public Printer {
  public:
    bool available() const override;
    bool print_image(const QImage& image) override;
};

// Paints the picture at the physical size it has on screen, whatever the device's
// resolution; false when the painter could not start.
bool paint_printed_page(QPainter& painter, int device_dpi, const QImage& image);

// Saves the picture as a one-page landscape PDF (a path ending in ".pdf", any case) or
// else as a PNG image (".png" added to a path without it). The text of the failure,
// empty on success; a failed save leaves no partial file in the path's place.
QString save_image_file(const QImage& image, const QString& path);

}  // namespace quillon
