#include "platform/printer.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace quillon {

bool paint_printed_page(QPainter& painter, int device_dpi, const QImage& image) {
    if (!painter.isActive()) {
        return false;
    }
    const double image_dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96.0;
    const double scale = device_dpi / image_dpi;
    painter.drawImage(QRectF(0, 0, image.width() * scale, image.height() * scale), image);
    return painter.end();
}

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
    return paint_printed_page(painter, printer.resolution(), image);
}

}  // namespace quillon
