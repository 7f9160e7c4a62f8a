#pragma once

#include <QString>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "instrument/builtin_visa.h"
#include "platform/clock.h"

namespace quillon::testing {

using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// Every message written to an instrument, with the time it was written.
struct Sent {
    std::string message;
    std::chrono::milliseconds at;
};

// A VISA layer around the built-in one, with a log of what went to each session and when.
class LoggingVisa final : public visa::VisaLibrary {
  public:
    LoggingVisa(visa::BuiltinVisa& inner, Clock& clock) : inner_(inner), clock_(clock) {}

    ViStatus viOpenDefaultRM(ViSession* rm) override { return inner_.viOpenDefaultRM(rm); }
    ViStatus viFindRsrc(ViSession rm, const char* e, visa::ViFindList* l, ViUInt32* c,
                        char* d) override {
        return inner_.viFindRsrc(rm, e, l, c, d);
    }
    ViStatus viFindNext(visa::ViFindList l, char* d) override { return inner_.viFindNext(l, d); }
    ViStatus viOpen(ViSession rm, const char* n, visa::ViAccessMode m, ViUInt32 t,
                    ViSession* s) override {
        const ViStatus status = inner_.viOpen(rm, n, m, t, s);
        names_[*s] = n;
        return status;
    }
    ViStatus viSetAttribute(visa::ViObject o, visa::ViAttr a, visa::ViAttrState v) override {
        return inner_.viSetAttribute(o, a, v);
    }
    ViStatus viWrite(ViSession s, const ViByte* b, ViUInt32 n, ViUInt32* r) override {
        std::string message(reinterpret_cast<const char*>(b), n);
        if (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        log_[names_[s]].push_back(Sent{message, clock_.monotonic()});
        return inner_.viWrite(s, b, n, r);
    }
    ViStatus viRead(ViSession s, ViByte* b, ViUInt32 n, ViUInt32* r) override {
        const std::vector<Sent>& sent = log_[names_[s]];
        if (!stream_after_.empty() && !sent.empty() && sent.back().message == stream_after_) {
            // An instrument that never ends its reply: every read fills the buffer.
            inner_.viRead(s, b, n, r);
            static constexpr char kReading[] = "+1.000000E+00,";
            for (ViUInt32 i = 0; i < n; ++i) {
                b[i] = static_cast<ViByte>(kReading[i % (sizeof kReading - 1)]);
            }
            *r = n;
            ++endless_reads_;
            return visa::VI_SUCCESS_MAX_CNT;
        }
        const ViStatus status = inner_.viRead(s, b, n, r);
        reads_[names_[s]].emplace_back(reinterpret_cast<const char*>(b), *r);
        return status;
    }
    ViStatus viClose(visa::ViObject o) override { return inner_.viClose(o); }

    const std::vector<Sent>& sent(const std::string& resource) { return log_[resource]; }
    // From now on, the reply to this message never ends.
    void stream_after(std::string message) { stream_after_ = std::move(message); }
    int endless_reads() const { return endless_reads_; }
    // The first reply that carried a whole scan of ten readings.
    QString first_fetch_reply(const std::string& resource) {
        for (const std::string& reply : reads_[resource]) {
            if (std::count(reply.begin(), reply.end(), ',') == 9) {
                return QString::fromStdString(reply).trimmed();
            }
        }
        return {};
    }
    std::vector<std::string> messages(const std::string& resource) {
        std::vector<std::string> result;
        for (const Sent& sent : log_[resource]) {
            result.push_back(sent.message);
        }
        return result;
    }
    int count(const std::string& resource, const std::string& message) {
        int n = 0;
        for (const Sent& sent : log_[resource]) {
            n += sent.message == message ? 1 : 0;
        }
        return n;
    }

  private:
    visa::BuiltinVisa& inner_;
    Clock& clock_;
    std::map<ViSession, std::string> names_;
    std::map<std::string, std::vector<Sent>> log_;
    std::map<std::string, std::vector<std::string>> reads_;
    std::string stream_after_;
    int endless_reads_ = 0;
};

}  // namespace quillon::testing
