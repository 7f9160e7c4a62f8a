/*
 * Opens links through QDesktopServices, returning whether the desktop accepted them.
 */
#include "platform/link_opener.h"

#include <QDesktopServices>

namespace quillon {

bool DesktopLinkOpener::open(const QUrl& link) {
    return QDesktopServices::openUrl(link);
}

}  // namespace quillon
