/*
 * Records every link it is asked to open and returns opens_ without opening anything.
 */
#include "support/recording_link_opener.h"

namespace quillon::testing {

bool RecordingLinkOpener::open(const QUrl& link) {
    requests_.push_back(link);
    return opens_;
}

}  // namespace quillon::testing
