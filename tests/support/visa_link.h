#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "instrument/builtin_visa.h"

namespace quillon {
class Clock;
}

namespace quillon::testing {

// The program's own VISA layer over a list of resources, driven by plain VISA calls.
// Sessions it opens wait kPatientMs for replies unless a test sets another timeout.
class VisaLink {
  public:
    static constexpr visa::ViUInt32 kPatientMs = 10000;

    VisaLink(std::vector<visa::ResourceEntry> resources, Clock& clock)
        : visa_(std::move(resources), clock) {
        EXPECT_EQ(visa_.viOpenDefaultRM(&rm_), visa::VI_SUCCESS);
    }

    visa::ViStatus open(const std::string& name, visa::ViSession* session) {
        const visa::ViStatus status = visa_.viOpen(rm_, name.c_str(), 0, 0, session);
        if (status == visa::VI_SUCCESS) {
            visa_.viSetAttribute(*session, visa::VI_ATTR_TMO_VALUE, kPatientMs);
        }
        return status;
    }
    void set_timeout(visa::ViSession session, visa::ViUInt32 ms) {
        ASSERT_EQ(visa_.viSetAttribute(session, visa::VI_ATTR_TMO_VALUE, ms), visa::VI_SUCCESS);
    }
    visa::ViStatus write(visa::ViSession session, const std::string& text) {
        visa::ViUInt32 written = 0;
        return visa_.viWrite(session, reinterpret_cast<const visa::ViByte*>(text.data()),
                             static_cast<visa::ViUInt32>(text.size()), &written);
    }
    // One read of at most `size` bytes; the status and the bytes read.
    std::pair<visa::ViStatus, std::string> read(visa::ViSession session,
                                                visa::ViUInt32 size = 4096) {
        std::vector<visa::ViByte> buffer(size);
        visa::ViUInt32 count = 0;
        const visa::ViStatus status = visa_.viRead(session, buffer.data(), size, &count);
        return {status, std::string(reinterpret_cast<const char*>(buffer.data()), count)};
    }
    // The reply line to a query without its line feed; empty, with a failure, when the
    // exchange failed.
    std::string query(visa::ViSession session, const std::string& text) {
        EXPECT_EQ(write(session, text), visa::VI_SUCCESS) << text;
        const auto [status, bytes] = read(session);
        EXPECT_EQ(status, visa::VI_SUCCESS) << text;
        if (bytes.empty() || bytes.back() != '\n') {
            ADD_FAILURE() << text << " got no whole line: \"" << bytes << "\"";
            return {};
        }
        return bytes.substr(0, bytes.size() - 1);
    }
    visa::ViStatus close(visa::ViSession session) { return visa_.viClose(session); }
    visa::BuiltinVisa& visa() { return visa_; }

  private:
    visa::BuiltinVisa visa_;
    visa::ViSession rm_ = visa::VI_NULL;
};

}  // namespace quillon::testing
