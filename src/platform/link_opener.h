#pragma once

#include <QUrl>

namespace quillon {

// Hands a web link to the desktop, which opens it with its default handler (the
// browser). DesktopLinkOpener is the real one; tests record the requests instead.
class LinkOpener {
  public:
    virtual ~LinkOpener() = default;
    // Returns at once, without waiting for the handler; false when the desktop has
    // no handler for the link.
    virtual bool open(const QUrl& link) = 0;
};

// Through QDesktopServices: no command shell is involved, so the link is never parsed
// as a command.
class DesktopLinkOpener final : public LinkOpener {
  public:
    bool open(const QUrl& link) override;
};

}  // namespace quillon
