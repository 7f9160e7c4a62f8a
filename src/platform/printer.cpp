/*
 * Draws an image onto a paint device at the physical size it has on screen, either for the default
 * system printer or for a file. paint_printed_page is shared by printing and PDF export.
 * save_image_file first builds the whole output in memory and then writes it through QSaveFile.
 */
#include "platform/printer.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

namespace quillon {

bool paint_printed_page(QPainter& painter, int device_dpi, const QImage& image) {
    if (!painter.isActive()) {
        return false;
    }
    // The resolution comes from dots per metre times 0.0254, or 96 dpi when the image has none;
    // 3780 dots/m on a 1200 dpi printer gives a scale of about 12.5.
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

QString save_image_file(const QImage& image, const QString& path) {
    // Only PDF and PNG are recognised, so "graph.jpg" is written as "graph.jpg.png".
    const bool pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    const QString target =
        pdf || path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? path : path + ".png";
    QByteArray bytes;
    if (pdf) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageOrientation(QPageLayout::Landscape);
        QPainter painter(&writer);
        if (!paint_printed_page(painter, writer.resolution(), image)) {
            return QStringLiteral("The graph could not be drawn into %1.").arg(target);
        }
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            return QStringLiteral("The graph could not be made a PNG image.");
        }
    }
    // Written whole or not at all.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return QStringLiteral("%1 could not be written: %2.").arg(target, file.errorString());
    }
    return {};
}

}  // namespace quillon
