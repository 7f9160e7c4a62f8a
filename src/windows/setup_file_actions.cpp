/*
 * Implements "Save Record" and "Load Record" for the slot a SetupFileWindow describes, along with
 * the helpers for the dialog filter, the suggested name and the confirmation text. Save asks for a
 * path, completes it with ".ini", asks before replacing a file only when that completion changed
 * the name, and writes a copy of the pending setup. Load checks the whole file against the slot's
 * card before anything changes. It then fills the pending copy and the grid under the loading flag
 * and asks whether to apply. After each dialog, closing() is checked because the window may have
 * been closed meanwhile.
 */
#include "windows/setup_file_actions.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "instrument/card_info.h"
#include "instrument/transport.h"
#include "platform/dialogs.h"
#include "scan/setup_file.h"
#include "windows/channel_grid_model.h"

namespace quillon {

namespace {

const QString kWarningTitle = QStringLiteral("Warning");

SetupFileSlot slot_facts(const SetupFileWindow& window) {
    return setup_file_slot(BoundMeter::of_slot(window.instruments, window.slot));
}

QString slot_description(const SetupFileWindow& window) {
    // A slot with no found row (an index outside 0..kMaxFoundRows-1, such as -1) gives an empty
    // description, so the save dialog starts with an empty name.
    const int row = window.instruments.slot_table[window.slot].slot_found_index;
    if (row < 0 || row >= kMaxFoundRows) {
        return {};
    }
    return window.instruments.found[row].found_description;
}

bool valid_slot(const SetupFileWindow& window) {
    // Both actions return silently for a slot outside 0..kSlotCount-1, before slot_table or
    // scan.channels is indexed with it.
    return window.slot >= 0 && window.slot < kSlotCount;
}

}  // namespace

QString setup_file_filter() {
    return QStringLiteral("ini (*.ini)");
}

QString suggested_setup_file_name(const QString& description) {
    QString name = description.trimmed();
    // Example: " A/B\tC " trims to "A/B\tC" and becomes "A_B_C"; every other character is kept.
    for (QChar& ch : name) {
        if (ch == u'/' || ch == u'\\' || ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
            ch = QChar(u'_');
        }
    }
    return name;
}

QString with_ini_extension(const QString& path) {
    // "rec" becomes "rec.ini"; "rec.txt" and "rec.ini" are returned unchanged.
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".ini") : path;
}

QString load_confirmation_question(const QString& file, const QString& description) {
    return QStringLiteral(
               "The setup file %1 is loaded into the Scan Set window for the instrument %2; "
               "the instrument still scans with its previous setup.\n\nYes sends the loaded "
               "setup to the instrument now, as Set does. No keeps it in the window only; "
               "press Set later to send it.")
        .arg(file, description);
}

void save_setup_record(const SetupFileWindow& window) {
    if (!valid_slot(window)) {
        return;
    }
    const std::optional<QString> chosen = window.dialogs.save_file(
        QStringLiteral("Save Record"), suggested_setup_file_name(slot_description(window)),
        setup_file_filter());
    if (!chosen || window.closing()) {
        return;
    }
    // The dialog asked about the name it was given; a name that ".ini" completed may
    // still be taken.
    const QString path = with_ini_extension(*chosen);
    // The save dialog already confirmed replacing the name it returned, so the question is asked
    // only when ".ini" was added and the completed path exists.
    if (path != *chosen && QFileInfo::exists(path)) {
        const MessageAnswer replace = window.dialogs.message(
            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(path).fileName()),
            QStringLiteral("Save Record"), MessageIcon::Warning, MessageButtons::YesNo);
        if (replace != MessageAnswer::Yes || window.closing()) {
            return;
        }
    }

    const SetupFileSlot slot = slot_facts(window);
    // A copy, so the relay card's box texts go into the file without changing the pending setup.
    PendingSetup saved = window.pending;
    if (slot.card_type == kRelayCardType) {
        // The relay card's file keeps what each function box shows.
        const GridBoxes& boxes = window.grid.boxes();
        for (int c = 0; c < slot.channel_count; ++c) {
            // An empty box keeps the pending function for that channel.
            if (!boxes[c].function_text.isEmpty()) {
                saved.channels[c].function = boxes[c].function_text;
            }
        }
    }
    const std::optional<QString> failure =
        write_setup_file(path, setup_file_text(saved, window.scan.channels[window.slot], slot));
    // Only a failure is reported; a successful save shows nothing.
    if (failure) {
        window.dialogs.message(QStringLiteral("The setup file could not be saved: ") + *failure,
                               kWarningTitle, MessageIcon::Error);
    }
}

void load_setup_record(const SetupFileWindow& window) {
    if (!valid_slot(window)) {
        return;
    }
    const std::optional<QString> chosen =
        window.dialogs.open_file(QStringLiteral("Load Record"), QString(), setup_file_filter());
    if (!chosen || window.closing()) {
        return;
    }
    const SetupFileCheck check = check_setup_file(*chosen, slot_facts(window));
    // A rejected file returns here, before the pending copy or the shunt values are touched.
    if (!check.loaded()) {
        window.dialogs.message(check.message(QDir::toNativeSeparators(*chosen)), kWarningTitle,
                               MessageIcon::Error);
        return;
    }

    // The flag covers load_setup, the grid's type refresh and show_values, and is cleared before
    // the confirmation question.
    window.set_loading(true);
    load_setup(window.pending, window.scan.channels[window.slot], check.setup,
               [&](int channel, const QString& function) {
                   window.grid.choose_function(channel, function);
               });
    window.grid.show_channel_types();
    window.show_values();
    window.set_loading(false);

    const MessageAnswer answer = window.dialogs.message(
        load_confirmation_question(QDir::toNativeSeparators(*chosen), slot_description(window)),
        QStringLiteral("Confirmation message"), MessageIcon::Question, MessageButtons::YesNo);
    // apply() runs only if the window is still open; the window is shown again only when apply
    // returned true, because apply hides it and a failed apply leaves the recovery to close it.
    if (answer == MessageAnswer::Yes && !window.closing() && window.apply()) {
        window.show_window();
    }
}

}  // namespace quillon
