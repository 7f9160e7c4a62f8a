#pragma once

#include <QUrl>
#include <vector>

#include "platform/link_opener.h"

namespace quillon::testing {

// Records every link the program asks the desktop to open and answers as the test
// chose (opened, unless set_opens(false): no handler for it).
class RecordingLinkOpener final : public LinkOpener {
  public:
    bool open(const QUrl& link) override;

    void set_opens(bool opens) { opens_ = opens; }
    const std::vector<QUrl>& requests() const { return requests_; }

  private:
    std::vector<QUrl> requests_;
    bool opens_ = true;
};

}  // namespace quillon::testing
