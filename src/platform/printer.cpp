#include "platform/printer.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace quillon {

namespace {

// The picture at the physical size it has on screen, whatever the device's resolution.
bool paint_page(QPainter& painter, int device_dpi, const QImage& image) {
    if (!painter.isActive()) {
        return false;
    }
    const double image_dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96.0;
    const double scale = device_dpi / image_dpi;
    painter.drawImage(QRectF(0, 0, image.width() * scale, image.height() * scale), image);
    return painter.end();
}

}  // namespace

bool SystemPrinter::available() const {
    return !QPrinterInfo::defaultPrinter().isNull();
}

bool SystemPrinter::print_image(const QImage& image) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter(&printer);
    return paint_page(painter, printer.resolution(), image);
}

bool PdfFilePrinter::print_image(const QImage& image) {
    QPdfWriter writer(path_);
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(300);
    QPainter painter(&writer);
    if (!paint_page(painter, writer.resolution(), image)) {
        return false;
    }
    ++pages_printed_;
    return true;
}

}  // namespace quillon
