/*
 * Renders one image as a landscape page at 300 dpi into a PDF at path_, counting only the pages
 * that painted successfully.
 */
#include "support/pdf_file_printer.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace quillon {

bool PdfFilePrinter::print_image(const QImage& image) {
    QPdfWriter writer(path_);
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(300);
    QPainter painter(&writer);
    if (!paint_printed_page(painter, writer.resolution(), image)) {
        return false;
    }
    ++pages_printed_;
    return true;
}

}  // namespace quillon
