#include "shipping/shipped_reading.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace quillon {

QString unit_of_function(QStringView function) {
    static const std::pair<const char16_t*, const char16_t*> kUnits[] = {
        {u"DCV", u"V"},    {u"ACV", u"V"},      {u"DCI", u"A"},   {u"ACI", u"A"},
        {u"2W", u"Ω"},     {u"4W", u"Ω"},       {u"FREQ", u"Hz"}, {u"PER", u"s"},
        {u"PERIOD", u"s"}, {u"TCOUPL", u"°C"},  {u"TCO", u"°C"},  {u"TEMP", u"°C"},
        {u"RTD", u"°C"},   {u"TRTD", u"°C"},    {u"FRTD", u"°C"}, {u"FTH", u"°C"},
        {u"THER", u"°C"},  {u"4W,TEMP", u"°C"},
    };
    for (const auto& [name, unit] : kUnits) {
        if (function == QStringView(name)) {
            return QString::fromUtf16(unit);
        }
    }
    return {};
}

std::optional<double> reading_value(QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Qt reads "nan" and "inf" as numbers; a meter's reading is a decimal number.
    for (const QChar c : trimmed) {
        if (!(c.isDigit() || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString scan_time_utc(const QString& time_ms, const QString& time_text) {
    QDateTime time;
    if (!time_ms.trimmed().isEmpty()) {
        time = QDateTime::fromString(time_ms.trimmed(), Qt::ISODateWithMs);
    }
    if (!time.isValid()) {
        static const QRegularExpression kTimeText(QStringLiteral(
            R"(^\s*(\d{4})\D(\d{1,2})\D(\d{1,2})\s+(\d{1,2})\D(\d{1,2})\D(\d{1,2})(?:\D(\d{1,3}))?\s*$)"));
        const QRegularExpressionMatch match = kTimeText.match(time_text);
        if (!match.hasMatch()) {
            return {};
        }
        auto part = [&match](int group) { return match.captured(group).toInt(); };
        const QDate date(part(1), part(2), part(3));
        // "42" after the seconds are milliseconds written with three digits: "042".
        const int ms =
            match.captured(7).isEmpty() ? 0 : match.captured(7).leftJustified(3, u'0').toInt();
        const QTime clock(part(4), part(5), part(6), ms);
        if (!date.isValid() || !clock.isValid()) {
            return {};
        }
        time = QDateTime(date, clock, Qt::LocalTime);
        if (!time.isValid()) {
            return {};
        }
    }
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

void append_copy_field(QByteArray& line, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    line.reserve(line.size() + utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\0':
                break;
            default:
                line += c;
        }
    }
}

void append_copy_null(QByteArray& line) {
    line += "\\N";
}

void append_copy_line(QByteArray& out, const QString& bench, const ShippedReading& reading) {
    append_copy_field(out, bench);
    out += '\t';
    append_copy_field(out, reading.serial);
    out += '\t';
    append_copy_field(out, reading.model);
    out += '\t';
    append_copy_field(out, reading.record);
    out += '\t';
    if (reading.run) {
        out += QByteArray::number(*reading.run);
    } else {
        append_copy_null(out);
    }
    out += '\t';
    out += QByteArray::number(reading.num);
    out += '\t';
    out += QByteArray::number(reading.channel);
    out += '\t';
    append_copy_field(out, reading.function);
    out += '\t';
    append_copy_field(out, reading.unit);
    out += '\t';
    if (reading.time.isEmpty()) {
        append_copy_null(out);
    } else {
        out += reading.time.toLatin1();
    }
    out += '\t';
    if (reading.value) {
        out += QByteArray::number(*reading.value, 'g', 17);
    } else {
        append_copy_null(out);
    }
    out += '\t';
    if (reading.text.isNull()) {
        append_copy_null(out);
    } else {
        append_copy_field(out, reading.text);
    }
    out += '\n';
}

}  // namespace quillon
