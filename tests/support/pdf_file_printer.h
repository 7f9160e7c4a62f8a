/*
 * Declares a printer that is always available and writes each printed image to a PDF file. Tests
 * can read back its path and the number of successful prints.
 */
#pragma once

#include <QString>
#include <utility>

#include "platform/printer.h"

namespace quillon {

// Prints to a PDF file instead of paper.
class PdfFilePrinter final : public Printer {
  public:
    explicit PdfFilePrinter(QString path) : path_(std::move(path)) {}
    bool available() const override { return true; }
    bool print_image(const QImage& image) override;
    const QString& path() const { return path_; }
    int pages_printed() const { return pages_printed_; }

  private:
    QString path_;
    int pages_printed_ = 0;
};

}  // namespace quillon
