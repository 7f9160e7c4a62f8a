/*
 * Serves one page of a record file to a Qt grid view. A Page is built first, apart from the model:
 * its constructor sizes one Span per cell for count scan numbers, all marked as missing rows, and
 * each place call appends a row's fields, shortened for display, to a single text buffer and
 * points that row's spans at them. set_page then swaps the finished page in inside a model reset.
 * cell, fields and data slice the buffer by span, so a cell's QString is made only when it is
 * asked for.
 */
#include "records/record_page_model.h"

#include <algorithm>
#include <optional>

namespace quillon {

namespace {

// What a cell shows of a field: the field, or its first kCellChars characters (a pair
// of surrogates is not split) and an ellipsis.
QString cell_text(const QString& field) {
    if (field.isNull()) {
        return QStringLiteral("");
    }
    qsizetype cut = 0;
    // Counts characters, not UTF-16 units: a high surrogate followed by its partner steps by two,
    // so 64 emoji cut after 128 units and never between halves.
    for (int chars = 0; chars < RecordPageModel::kCellChars && cut < field.size(); ++chars) {
        cut += field.at(cut).isHighSurrogate() && cut + 1 < field.size() ? 2 : 1;
    }
    // A field of at most kCellChars characters comes back whole, without an ellipsis.
    if (cut >= field.size()) {
        return field;
    }
    return field.left(cut) + QChar(0x2026);
}

// Appends what a cell shows of a field read cut to kReadChars characters, in UTF-8. A
// reading is ASCII, where each byte is a character: it goes straight into the buffer.
void append_cell_text(QString& out, QByteArrayView field) {
    // Any byte with its top bit set means the field is not ASCII; only then is it decoded and cut
    // by characters.
    if (!std::all_of(field.begin(), field.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.append(cell_text(QString::fromUtf8(field)));
    } else if (field.size() <= RecordPageModel::kCellChars) {
        out.append(QLatin1String(field.data(), field.size()));
    } else {
        // Here bytes are characters, so a field read cut to kReadChars (65 bytes) keeps 64 and
        // gets the ellipsis.
        out.append(QLatin1String(field.data(), RecordPageModel::kCellChars));
        out.append(QChar(0x2026));
    }
}

}  // namespace

RecordPageModel::RecordPageModel(QObject* parent) : QAbstractTableModel(parent) {}

const RecordPageModel::Fields& RecordPageModel::titles() {
    // Built once, on first use; the channel titles follow the two fixed ones.
    static const Fields titles = [] {
        Fields t;
        t[0] = QStringLiteral("Scan Cycle");
        t[1] = QStringLiteral("Time");
        for (int c = 0; c < kRecordChannelCount; ++c) {
            t[2 + c] = QStringLiteral("CH %1").arg(c + 1);
        }
        return t;
    }();
    return titles;
}

// A negative count gives no rows; every span starts at size -1, a scan number without a row.
RecordPageModel::Page::Page(std::int64_t first, std::int64_t count)
    : first_(first),
      cells_(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)) * kColumnCount) {}

void RecordPageModel::Page::place(const CutRow& row) {
    const std::optional<std::int64_t> number = stored_scan_number(row.fields[0]);
    // Drops a row with no stored scan number or one outside first_ to first_ + rows - 1; with
    // first_ 1001 and 1000 rows, only numbers 1001 to 2000 are placed.
    if (!number || *number < first_ ||
        *number - first_ >= std::int64_t(cells_.size() / kColumnCount)) {
        return;
    }
    // A second row with the same number replaces the spans, but the earlier row's text stays in
    // the buffer.
    Span* shown = &cells_[static_cast<std::size_t>(*number - first_) * kColumnCount];
    for (int i = 0; i < kRecordFieldCount; ++i) {
        const auto start = text_.size();
        append_cell_text(text_, row.fields[i]);
        shown[i] = {static_cast<std::int32_t>(start),
                    static_cast<std::int32_t>(text_.size() - start)};
    }
}

void RecordPageModel::set_page(Page&& page) {
    beginResetModel();
    page_ = std::move(page);
    endResetModel();
}

void RecordPageModel::clear() {
    beginResetModel();
    // Keeps first_, so first_number still reports the page's start after clearing.
    page_ = Page(page_.first_, 0);
    endResetModel();
}

QStringView RecordPageModel::cell(int row, int column) const {
    // vector::at throws std::out_of_range for a row or column past the page.
    const Page::Span span =
        page_.cells_.at(static_cast<std::size_t>(row) * kColumnCount + std::size_t(column));
    // Size -1 gives a null view, which toString turns into a null QString.
    if (span.size < 0) {
        return {};
    }
    // Size 0 gives a non-null empty view, so an empty field stays apart from a missing row.
    return span.size == 0 ? QStringView(u"")
                          : QStringView(page_.text_).sliced(span.start, span.size);
}

RecordPageModel::Fields RecordPageModel::fields(int row) const {
    Fields texts;
    for (int column = 0; column < kColumnCount; ++column) {
        texts[column] = cell(row, column).toString();
    }
    return texts;
}

int RecordPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(page_.cells_.size() / kColumnCount);
}

int RecordPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RecordPageModel::data(const QModelIndex& index, int role) const {
    // Checked before cell, whose at() would throw for an index past the page.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return cell(index.row(), index.column()).toString();
    }
    return {};
}

QVariant RecordPageModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount) {
        return {};
    }
    return titles()[section];
}

Qt::ItemFlags RecordPageModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace quillon
