/*
 * Reads a profile into memory and parses it with IniFile, keeping inline comments. load rejects
 * anything that is not a regular file of at most kMaxFileSize bytes and turns every failure into
 * an empty profile. from_bytes drops NUL bytes and chooses UTF-8 or Latin-1 before parsing.
 */
#include "platform/private_profile.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quillon {

namespace {

// Profiles are small; anything larger than this is not one and is not read into memory.
constexpr std::uintmax_t kMaxFileSize = 4u * 1024u * 1024u;

// Text as UTF-8: kept when it is valid UTF-8, else taken as Latin-1 and converted.
std::string as_utf8(std::string_view bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoded text is unused; decoding runs only to learn from hasError whether the bytes are
    // valid UTF-8.
    const QString decoded = utf8.decode(QByteArrayView(bytes.data(), bytes.size()));
    if (!utf8.hasError()) {
        return std::string(bytes);
    }
    // Latin-1 maps every byte to a code point, and each byte above 0x7F becomes two UTF-8 bytes.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// The first kMaxValueLength code points of the text; a surrogate pair counts once.
QString cut_to_limit(const QString& text) {
    qsizetype end = 0;
    int characters = 0;
    // Under the 254 limit, a text of 300 characters that are all surrogate pairs is cut after 508
    // UTF-16 units.
    while (end < text.size() && characters < PrivateProfile::kMaxValueLength) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                          text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
        ++characters;
    }
    return text.left(end);
}

}  // namespace

PrivateProfile PrivateProfile::from_bytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(text),
                 [](char c) { return c != '\0'; });
    PrivateProfile profile;
    profile.ini_ = IniFile::parse(as_utf8(text), IniFile::InlineComments::Keep);
    return profile;
}

PrivateProfile PrivateProfile::load(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return {};
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxFileSize) {
        return {};
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short read sets only eof and fail, so it goes on with the bytes that did arrive.
    if (stream.bad()) {
        return {};
    }
    // If the file shrank after file_size was taken, this cuts off the zero fill past the bytes
    // read.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return from_bytes(bytes);
}

QString PrivateProfile::value(std::string_view section, std::string_view key) const {
    const std::optional<std::string> found = ini_.value(section, key);
    if (!found) {
        return {};
    }
    return cut_to_limit(QString::fromStdString(*found));
}

bool PrivateProfile::contains(std::string_view section, std::string_view key) const {
    return ini_.value(section, key).has_value();
}

QString read_ini_value(std::string_view section, std::string_view key,
                       const std::filesystem::path& file) {
    return PrivateProfile::load(file).value(section, key);
}

}  // namespace quillon
