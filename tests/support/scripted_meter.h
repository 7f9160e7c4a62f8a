#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "instrument/visa_library.h"

namespace quillon::testing {

using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// A USB or GPIB meter as a vendor VISA presents it: each reply is one message ended by
// the bus's end indicator, so one read returns all of it, inner line feeds included.
// Replies come from a table keyed by the command, written byte for byte (carriage returns,
// blanks and all); a command not in it gets no reply, so its read times out.
class ScriptedMeter final : public visa::VisaLibrary {
  public:
    explicit ScriptedMeter(std::map<std::string, std::string> replies)
        : replies_(std::move(replies)) {}

    ViStatus viOpenDefaultRM(ViSession* rm) override {
        *rm = 1;
        return visa::VI_SUCCESS;
    }
    ViStatus viFindRsrc(ViSession, const char*, visa::ViFindList*, ViUInt32* count,
                        char*) override {
        *count = 0;
        return visa::VI_ERROR_RSRC_NFOUND;
    }
    ViStatus viFindNext(visa::ViFindList, char*) override { return visa::VI_ERROR_RSRC_NFOUND; }
    ViStatus viOpen(ViSession, const char*, visa::ViAccessMode, ViUInt32,
                    ViSession* session) override {
        *session = 2;
        return visa::VI_SUCCESS;
    }
    ViStatus viSetAttribute(visa::ViObject, visa::ViAttr, visa::ViAttrState) override {
        return visa::VI_SUCCESS;
    }
    ViStatus viWrite(ViSession, const ViByte* buffer, ViUInt32 count,
                     ViUInt32* ret_count) override {
        std::string message(reinterpret_cast<const char*>(buffer), count);
        if (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        sent.push_back(message);
        const auto reply = replies_.find(message);
        pending_ = reply == replies_.end() ? std::string() : reply->second;
        *ret_count = count;
        return visa::VI_SUCCESS;
    }
    ViStatus viRead(ViSession, ViByte* buffer, ViUInt32 count, ViUInt32* ret_count) override {
        *ret_count = 0;
        if (pending_.empty()) {
            return visa::VI_ERROR_TMO;
        }
        const std::size_t size = std::min<std::size_t>(count, pending_.size());
        std::copy_n(pending_.begin(), size, buffer);
        pending_.erase(0, size);
        *ret_count = static_cast<ViUInt32>(size);
        return pending_.empty() ? visa::VI_SUCCESS : visa::VI_SUCCESS_MAX_CNT;
    }
    ViStatus viClose(visa::ViObject) override { return visa::VI_SUCCESS; }

    // Every message written, without its line feed.
    std::vector<std::string> sent;

  private:
    std::map<std::string, std::string> replies_;
    std::string pending_;
};

}  // namespace quillon::testing
