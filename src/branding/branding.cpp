/*
 * Reads the maker's branding from the Emblor component. It creates Class1 from the library the
 * component registry names, else the one beside the program. It then reads four texts and a logo
 * through the object's table of calls. Any failed read turns the whole result into a Branding that
 * holds only a failure reason. A refused or failing registered library adds a notice even when the
 * fallback library served. openable_web_link separately filters the link text before the desktop
 * may open it.
 */
#include "branding/branding.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <cstring>
#include <vector>

#include "branding/component_library.h"
#include "branding/component_registry.h"
#include "platform/visible_text.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;
using component::ComponentLibrary;
using component::Ref;

constexpr EmblorGuid kClass1Id = EMBLOR_CLSID_CLASS1;
constexpr EmblorGuid kClass1InterfaceId = EMBLOR_IID_CLASS1;
// Bounds on a logo, far above the 32 x 32 icon, so a wrong size cannot exhaust memory.
constexpr std::int32_t kMaxLogoSide = 256;
// Also sizes the buffer handed to GetPalette; count then tells how many entries it filled.
constexpr std::uint32_t kMaxColours = 256;

// Only failure is set, so available() is false and every value stays empty.
Branding unavailable(const QString& reason) {
    Branding branding;
    branding.failure = reason;
    return branding;
}

using TextGetter = EmblorResult (*)(EmblorClass1*, EmblorString*);

// A null getter or a failed call gives nothing. A succeeded call that left text null gives an
// empty string, since take_string returns empty for null. Other strings are copied and then freed
// through the library that made them.
std::optional<QString> read_text(const ComponentLibrary& library, EmblorClass1* object,
                                 TextGetter getter) {
    EmblorString text = nullptr;
    if (getter == nullptr || !EMBLOR_SUCCEEDED(getter(object, &text))) {
        return std::nullopt;
    }
    const std::u16string units = library.take_string(text);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

// The picture as an indexed image, or nothing when it is not a picture of at most 256
// colours whose every pixel names a palette entry.
std::optional<QImage> read_logo(EmblorClass1* object) {
    Ref<EmblorPicture> picture;
    if (object->vtbl->GetCpLogo == nullptr ||
        !EMBLOR_SUCCEEDED(
            object->vtbl->GetCpLogo(object, reinterpret_cast<EmblorPicture**>(picture.out()))) ||
        !picture) {
        // Dropped without release: a failing call hands out nothing of ours to release.
        picture.detach();
        return std::nullopt;
    }
    const EmblorPictureVtbl& calls = *picture->vtbl;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (calls.GetSize == nullptr ||
        !EMBLOR_SUCCEEDED(calls.GetSize(picture.get(), &width, &height)) || width < 1 ||
        height < 1 || width > kMaxLogoSide || height > kMaxLogoSide) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> colours(kMaxColours);
    std::uint32_t count = 0;
    if (calls.GetPalette == nullptr ||
        !EMBLOR_SUCCEEDED(calls.GetPalette(picture.get(), colours.data(), kMaxColours, &count)) ||
        count < 1 || count > kMaxColours) {
        return std::nullopt;
    }
    // The side bounds keep this at most 256 x 256 = 65536 bytes, so the cast to uint32 below
    // cannot overflow.
    const auto area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> pixels(area);
    if (calls.GetPixels == nullptr ||
        !EMBLOR_SUCCEEDED(
            calls.GetPixels(picture.get(), pixels.data(), static_cast<std::uint32_t>(area)))) {
        return std::nullopt;
    }
    // With count 16, any index of 16 or more rejects the logo, so no pixel names a colour past the
    // table's end.
    for (std::uint8_t index : pixels) {
        if (index >= count) {
            return std::nullopt;
        }
    }
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(colours.begin(), colours.begin() + count));
    for (int y = 0; y < height; ++y) {
        // Rows are copied one at a time because QImage pads each scanline to 32 bits. At width 30
        // a scanline is 32 bytes, while the source rows lie 30 bytes apart.
        std::memcpy(image.scanLine(y), pixels.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width));
    }
    return image;
}

// The five values of the object the library created.
Branding read_branding(const ComponentLibrary& library, EmblorClass1* object) {
    // Every failure message starts with the library's path and names the call that failed.
    const QString where = QString::fromStdString(library.path().string()) + QStringLiteral(": ");

    Branding branding;
    // Read in this order; the first failing getter ends the read, and the texts already read are
    // discarded.
    const struct {
        TextGetter getter;
        QString Branding::*value;
        const char* name;
    } texts[] = {
        {object->vtbl->GetCpName, &Branding::name, "GetCpName"},
        {object->vtbl->GetCpCopyRt, &Branding::rights_notice, "GetCpCopyRt"},
        {object->vtbl->GetCpURL, &Branding::web_address, "GetCpURL"},
        {object->vtbl->GetCpURLLink, &Branding::web_link, "GetCpURLLink"},
    };
    for (const auto& text : texts) {
        std::optional<QString> value = read_text(library, object, text.getter);
        if (!value) {
            return unavailable(where + QLatin1String(text.name) + QStringLiteral(" failed"));
        }
        branding.*text.value = *value;
    }
    // The logo is read last, so a bad picture also discards the four texts.
    std::optional<QImage> logo = read_logo(object);
    if (!logo) {
        return unavailable(where + QStringLiteral("GetCpLogo gave no usable picture"));
    }
    branding.logo = *logo;
    return branding;
}

}  // namespace

Branding load_branding(const QString& program_folder) {
    // Not made absolute: an empty or relative folder must not send the loader to
    // whatever folder the program runs in.
    const fs::path fallback =
        QFile::encodeName(QDir(program_folder).filePath(kEmblorLibraryName)).toStdString();
    auto created = component::create<EmblorClass1>(component::registry_path(), kClass1Id,
                                                   kClass1InterfaceId, fallback);
    // The library is handed on so strings are freed by the library that allocated them. When no
    // object was created, error holds each candidate's reason, joined with "; ".
    Branding branding = created.object ? read_branding(*created.library, created.object.get())
                                       : unavailable(QString::fromStdString(created.error));
    if (!created.registered_problem.empty()) {
        // The registry is the user's file and may hold any text.
        branding.notice = QStringLiteral("The registered branding library was not used: ") +
                          QString::fromStdString(visible_text(created.registered_problem)) +
                          QLatin1Char('.');
    }
    return branding;
}

std::optional<QUrl> openable_web_link(const QString& link) {
    // Strict mode rejects malformed text instead of repairing it. Outer spaces are trimmed first,
    // and a file link fails on both host and scheme.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return std::nullopt;
    }
    return url;
}

}  // namespace quillon
