#pragma once

#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/builtin_visa.h"
#include "platform/clock.h"

namespace quillon::testing {

using visa::ViByte;
using visa::ViSession;
using visa::ViStatus;
using visa::ViUInt32;

// Every message written to an instrument, with the time and the thread it was written on.
struct Sent {
    std::string message;
    std::chrono::milliseconds at;
    std::thread::id thread = std::this_thread::get_id();
};

// A VISA layer around the built-in one, with a log of what went to each session and when.
// Runs may exchange with several instruments from several threads: the log is kept under
// a lock, and a plain exchange with the instrument runs outside it, so one slow
// instrument does not hold the others up.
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
        const std::lock_guard<std::recursive_mutex> held(mutex_);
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
        std::unique_lock<std::recursive_mutex> held(mutex_);
        log_[names_[s]].push_back(Sent{message, clock_.monotonic()});
        pending_.erase(s);  // what was not read is dropped, as a device clear would
        if (misreply_ && message == misreply_->message && misreply_->times != 0) {
            misreply_->times -= misreply_->times > 0 ? 1 : 0;
            misreply_->armed[s] = true;
        }
        held.unlock();
        return inner_.viWrite(s, b, n, r);
    }
    ViStatus viRead(ViSession s, ViByte* b, ViUInt32 n, ViUInt32* r) override {
        std::unique_lock<std::recursive_mutex> held(mutex_);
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
        if (misreply_ && misreply_->armed[s]) {
            misreply_->armed[s] = false;
            std::string reply = whole_reply(s);
            reads_[names_[s]].push_back(reply);
            pending_[s] = misreply_->rewrite(reply);
        }
        if (auto held = pending_.find(s); held != pending_.end()) {
            return serve(held, b, n, r);
        }
        held.unlock();
        const ViStatus status = inner_.viRead(s, b, n, r);
        held.lock();
        reads_[names_[s]].emplace_back(reinterpret_cast<const char*>(b), *r);
        return status;
    }
    ViStatus viClose(visa::ViObject o) override { return inner_.viClose(o); }

    std::vector<Sent> sent(const std::string& resource) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        return log_[resource];
    }
    // How a hostile instrument delivers a reply: as one message with any inner line
    // ends (USB, GPIB), or a line at a time (a socket: each read ends at a line feed).
    enum class Delivery { WholeMessage, LineByLine };
    // The replies to `message` are rewritten (the instrument's own reply, line feed
    // included, goes in): the next `times` ones, or every one when times is -1.
    void misreply(std::string message, std::function<std::string(const std::string&)> rewrite,
                  int times, Delivery delivery = Delivery::WholeMessage) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        misreply_ = Misreply{std::move(message), std::move(rewrite), times, delivery, {}};
    }
    // Every reply that carried a whole scan of ten readings, as the instrument sent it.
    std::vector<QString> fetch_replies(const std::string& resource) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        std::vector<QString> replies;
        for (const std::string& reply : reads_[resource]) {
            if (std::count(reply.begin(), reply.end(), ',') == 9) {
                replies.push_back(QString::fromStdString(reply).trimmed());
            }
        }
        return replies;
    }
    // From now on, the reply to this message never ends.
    void stream_after(std::string message) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        stream_after_ = std::move(message);
    }
    int endless_reads() const {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        return endless_reads_;
    }
    // The first reply that carried a whole scan of ten readings.
    QString first_fetch_reply(const std::string& resource) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        for (const std::string& reply : reads_[resource]) {
            if (std::count(reply.begin(), reply.end(), ',') == 9) {
                return QString::fromStdString(reply).trimmed();
            }
        }
        return {};
    }
    std::vector<std::string> messages(const std::string& resource) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        std::vector<std::string> result;
        for (const Sent& sent : log_[resource]) {
            result.push_back(sent.message);
        }
        return result;
    }
    int count(const std::string& resource, const std::string& message) {
        const std::lock_guard<std::recursive_mutex> held(mutex_);
        int n = 0;
        for (const Sent& sent : log_[resource]) {
            n += sent.message == message ? 1 : 0;
        }
        return n;
    }

  private:
    struct Misreply {
        std::string message;
        std::function<std::string(const std::string&)> rewrite;
        int times;
        Delivery delivery;
        std::map<ViSession, bool> armed;
    };

    std::string whole_reply(ViSession s) {
        std::string reply;
        std::array<ViByte, 1024> piece{};
        ViUInt32 got = 0;
        ViStatus status = visa::VI_SUCCESS_MAX_CNT;
        while (status == visa::VI_SUCCESS_MAX_CNT) {
            status = inner_.viRead(s, piece.data(), static_cast<ViUInt32>(piece.size()), &got);
            reply.append(reinterpret_cast<const char*>(piece.data()), got);
        }
        return reply;
    }

    ViStatus serve(std::map<ViSession, std::string>::iterator held, ViByte* b, ViUInt32 n,
                   ViUInt32* r) {
        std::string& rest = held->second;
        std::size_t size = std::min<std::size_t>(n, rest.size());
        if (misreply_->delivery == Delivery::LineByLine) {
            size = std::min(
                size, rest.find('\n') == std::string::npos ? rest.size() : rest.find('\n') + 1);
        }
        std::copy_n(rest.begin(), size, b);
        rest.erase(0, size);
        *r = static_cast<ViUInt32>(size);
        const bool more = size == n && !rest.empty();
        if (rest.empty()) {
            pending_.erase(held);
        }
        if (size == 0) {
            return visa::VI_ERROR_TMO;
        }
        return more ? visa::VI_SUCCESS_MAX_CNT : visa::VI_SUCCESS;
    }

    visa::BuiltinVisa& inner_;
    Clock& clock_;
    mutable std::recursive_mutex mutex_;
    std::map<ViSession, std::string> names_;
    std::map<std::string, std::vector<Sent>> log_;
    std::map<std::string, std::vector<std::string>> reads_;
    std::string stream_after_;
    int endless_reads_ = 0;
    std::optional<Misreply> misreply_;
    std::map<ViSession, std::string> pending_;  // the rest of a rewritten reply
};

}  // namespace quillon::testing
