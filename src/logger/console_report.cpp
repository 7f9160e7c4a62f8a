/*
 * Keeps per-instrument scan counts and activity for a run and renders them as one status line on
 * the given stream: rewritten in place with a carriage return and an erase-to-end-of-line escape,
 * appended as a whole line at most once per kLineInterval, or not shown at all. set_instruments
 * must come first, because every per-slot call ignores slots at or beyond the count it sets.
 * run_started then fixes the zero of the elapsed time. message clears any unfinished status line,
 * writes its text, and redraws the line with the last time seen, so a message never lands in the
 * middle of a status line.
 */
#include "logger/console_report.h"

#include <QStringList>
#include <algorithm>

namespace quillon {

namespace {

// Maps each activity to the word the status line shows; the empty return after the switch only
// covers a value outside the enum.
QString activity_text(SlotActivity activity) {
    switch (activity) {
        case SlotActivity::Waiting:
            return QStringLiteral("waiting");
        case SlotActivity::Logging:
            return QStringLiteral("logging");
        case SlotActivity::Reconnecting:
            return QStringLiteral("reconnecting");
        case SlotActivity::Stopping:
            return QStringLiteral("stopping");
        case SlotActivity::Ended:
            return QStringLiteral("ended");
    }
    return {};
}

// Formats as hours:minutes:seconds with the hours unpadded and negatives clamped to zero; e.g.
// 3725000 ms gives 3725 s, 3725/3600 = 1, 3725/60 % 60 = 2, 3725 % 60 = 5, so "1:02:05".
QString elapsed_text(std::chrono::milliseconds elapsed) {
    const long long seconds = std::max<long long>(0, elapsed.count() / 1000);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

}  // namespace

ConsoleReport::ConsoleReport(std::FILE* out, Progress progress) : out_(out), progress_(progress) {}

void ConsoleReport::set_instruments(const QStringList& names) {
    // Names beyond kSlotCount are dropped, and count_ bounds every later per-slot call and the
    // status line.
    count_ = std::min<int>(static_cast<int>(names.size()), kSlotCount);
    for (int s = 0; s < count_; ++s) {
        slots_[s].name = names.at(s);
    }
}

// All three clocks start at now, so elapsed time counts from here and the first per-minute line
// comes a full interval later.
void ConsoleReport::run_started(std::chrono::milliseconds now) {
    started_ = now;
    last_line_ = now;
    last_now_ = now;
    set_all(SlotActivity::Logging);
}

void ConsoleReport::scan_stored(int slot, const QString& time_text) {
    if (slot >= 0 && slot < count_) {
        ++slots_[slot].scans;
        last_time_ = time_text;
    }
}

void ConsoleReport::set_activity(int slot, SlotActivity activity) {
    if (slot >= 0 && slot < count_) {
        slots_[slot].activity = activity;
    }
}

void ConsoleReport::set_all(SlotActivity activity) {
    for (int s = 0; s < count_; ++s) {
        slots_[s].activity = activity;
    }
}

QString ConsoleReport::status_text(std::chrono::milliseconds now) const {
    QStringList parts;
    for (int s = 0; s < count_; ++s) {
        parts << QStringLiteral("%1 %2 scans %3")
                     .arg(slots_[s].name)
                     .arg(slots_[s].scans)
                     .arg(activity_text(slots_[s].activity));
    }
    return QStringLiteral("%1 | %2 | last %3")
        .arg(parts.join(QStringLiteral(", ")), elapsed_text(now - started_),
             last_time_.isEmpty() ? QStringLiteral("-") : last_time_);
}

void ConsoleReport::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Flushed at once, so a status line without a newline still appears on the terminal.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out_);
    std::fflush(out_);
}

void ConsoleReport::clear_line() {
    if (line_shown_) {
        // A carriage return, then ESC [ K, erases from the line start, removing the unfinished
        // status line.
        write(QStringLiteral("\r\x1b[K"));
        line_shown_ = false;
    }
}

// last_now_ lets message redraw with the same elapsed time; line_shown_ tells clear_line there is
// something to erase.
void ConsoleReport::draw(std::chrono::milliseconds now) {
    last_now_ = now;
    if (progress_ == Progress::InPlace) {
        write(QStringLiteral("\r\x1b[K") + status_text(now));
        line_shown_ = true;
    }
}

void ConsoleReport::message(const QString& text) {
    clear_line();
    write(text + u'\n');
    draw(last_now_);
}

void ConsoleReport::tick(std::chrono::milliseconds now) {
    // PerMinute prints a whole line once kLineInterval has passed since the last one; draw does
    // nothing in that mode.
    if (progress_ == Progress::PerMinute && now - last_line_ >= kLineInterval) {
        last_line_ = now;
        write(status_text(now) + u'\n');
    }
    draw(now);
}

void ConsoleReport::finish(std::chrono::milliseconds now) {
    // Quiet prints nothing at the end; the other modes end with one complete line, and in InPlace
    // mode it replaces the unfinished one.
    if (progress_ == Progress::None) {
        return;
    }
    clear_line();
    write(status_text(now) + u'\n');
}

}  // namespace quillon
