#pragma once

#include <QImage>
#include <QString>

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
