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
    for (int chars = 0; chars < RecordPageModel::kCellChars && cut < field.size(); ++chars) {
        cut += field.at(cut).isHighSurrogate() && cut + 1 < field.size() ? 2 : 1;
    }
    if (cut >= field.size()) {
        return field;
    }
    return field.left(cut) + QChar(0x2026);
}

// The same for a field read cut to kReadChars characters, in UTF-8. A reading is ASCII,
// where each byte is a character: it goes straight into its QString.
QString cell_text(QByteArrayView field) {
    if (field.isNull()) {
        return QStringLiteral("");
    }
    if (!std::all_of(field.begin(), field.end(), [](char c) { return (c & 0x80) == 0; })) {
        return cell_text(QString::fromUtf8(field));
    }
    if (field.size() <= RecordPageModel::kCellChars) {
        return QString::fromLatin1(field);
    }
    QString cut;
    cut.reserve(RecordPageModel::kCellChars + 1);
    cut.append(QLatin1String(field.data(), RecordPageModel::kCellChars));
    cut.append(QChar(0x2026));
    return cut;
}

}  // namespace

RecordPageModel::RecordPageModel(QObject* parent) : QAbstractTableModel(parent) {}

const RecordPageModel::Fields& RecordPageModel::titles() {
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

RecordPageModel::Page::Page(std::int64_t first, std::int64_t count)
    : first_(first), rows_(static_cast<std::size_t>(std::max<std::int64_t>(count, 0))) {}

void RecordPageModel::Page::place(const CutRow& row) {
    const std::optional<std::int64_t> number = stored_scan_number(row.fields[0]);
    if (!number || *number < first_ || *number - first_ >= std::int64_t(rows_.size())) {
        return;
    }
    Fields& shown = rows_[static_cast<std::size_t>(*number - first_)];
    for (int i = 0; i < kRecordFieldCount; ++i) {
        shown[i] = cell_text(row.fields[i]);
    }
}

void RecordPageModel::set_page(Page&& page) {
    beginResetModel();
    first_ = page.first_;
    rows_ = std::move(page.rows_);
    endResetModel();
}

void RecordPageModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int RecordPageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordPageModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant RecordPageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return rows_[static_cast<std::size_t>(index.row())][index.column()];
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
