#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>

// The maker's texts and logo, read from the branding library Emblor.
namespace quillon {

// The library's file name, looked for beside the program when the component registry
// names no other.
inline const QString kEmblorLibraryName = QStringLiteral("libemblor.so");

struct Branding {
    QString name;           // display name of the maker and the program
    QString rights_notice;  // year and holder
    QString web_address;    // as shown (the host name)
    QString web_link;       // the full link that is opened
    QImage logo;            // up to 256 colours; null when there is none
    // Why the library supplied nothing (every value is then empty); empty when it did.
    QString failure;
    // Why the library the component registry names was not used (refused, or it could
    // not serve), with what to do; empty when it was used or none is registered. Values
    // may still come from the library beside the program.
    QString notice;

    bool available() const { return failure.isEmpty(); }
};

// Creates Emblor's Class1 by its class identifier (the library the component registry
// names, else libemblor.so in program_folder), reads its five values and releases it.
// Never throws: a library that is missing, damaged, cannot be loaded, lacks an entry
// point, cannot create the class or returns an unusable value gives a Branding with
// every value empty and the reason in failure. A registered library that was refused
// or could not serve is never passed over silently: notice says why.
Branding load_branding(const QString& program_folder);

// The link as a web address the desktop may open: http or https with a host. Anything
// else (a local file, a script, an empty text) gives nothing, so a library cannot make
// the program start an arbitrary handler.
std::optional<QUrl> openable_web_link(const QString& link);

}  // namespace quillon
