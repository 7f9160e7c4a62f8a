/*
 * Loads a VISA shared library on demand and forwards each of the eight VISA operations to it. The
 * first call of any operation runs bound, which checks the file, opens it and looks up every entry
 * point. The outcome is kept in state_, so later calls neither retry nor report again. When
 * binding fails, fail closes the handle, marks the object unavailable and passes the reason to the
 * callback; every operation then returns VI_ERROR_LIBRARY_NFOUND.
 */
#include "instrument/vendor_visa.h"

#include <dlfcn.h>

#include <type_traits>

#include "platform/library_file.h"
#include "platform/visible_text.h"

namespace quillon::visa {

namespace {

// The dynamic loader's last error, or a fallback when it has none.
std::string loader_error(const std::string& fallback) {
    // Reading dlerror clears its message, which is why callers clear it just before the call they
    // then ask about.
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

VendorVisa::VendorVisa(std::string library,
                       std::function<void(const std::string& reason)> report_unavailable)
    : library_(std::move(library)), report_unavailable_(std::move(report_unavailable)) {}

VendorVisa::~VendorVisa() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

void VendorVisa::fail(const std::string& reason) {
    // The state is set before the callback runs, so a report that calls back into this object
    // finds it unavailable instead of loading again.
    state_ = State::Unavailable;
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    if (report_unavailable_) {
        // The name comes from the environment and may hold anything.
        report_unavailable_(visible_text(reason));
    }
}

bool VendorVisa::bound() {
    if (state_ != State::Unbound) {
        return state_ == State::Bound;
    }
    // A cut-off file would kill the program inside dlopen; it is reported instead.
    if (const std::string problem = check_library(library_); !problem.empty()) {
        fail(problem);
        return false;
    }
    ::dlerror();
    // RTLD_NOW resolves the library's own dependencies at load time, so a missing one fails here
    // instead of on a later call. RTLD_LOCAL keeps its symbols away from libraries loaded
    // afterwards.
    handle_ = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        fail(loader_error("cannot load " + library_));
        return false;
    }
    // Binds one entry point by name; false (and reported) when it is missing.
    auto bind = [this](auto& entry, const char* name) {
        ::dlerror();
        void* symbol = ::dlsym(handle_, name);
        if (symbol == nullptr) {
            fail(loader_error(library_ + ": undefined symbol: " + name));
            return false;
        }
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
        return true;
    };
    Entries entries{};
    // The && chain stops at the first missing symbol, whose fail has already reported it once.
    // entries_ is set only when all eight are bound, so it is never half filled.
    if (bind(entries.open_default_rm, "viOpenDefaultRM") && bind(entries.find_rsrc, "viFindRsrc") &&
        bind(entries.find_next, "viFindNext") && bind(entries.open, "viOpen") &&
        bind(entries.set_attribute, "viSetAttribute") && bind(entries.write, "viWrite") &&
        bind(entries.read, "viRead") && bind(entries.close, "viClose")) {
        entries_ = entries;
        state_ = State::Bound;
    }
    return state_ == State::Bound;
}

ViStatus VendorVisa::viOpenDefaultRM(ViSession* rm) {
    // Each operation binds on first use. An unusable library gives VI_ERROR_LIBRARY_NFOUND without
    // touching the out-parameters.
    return bound() ? entries_.open_default_rm(rm) : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viFindRsrc(ViSession rm, const char* expression, ViFindList* list,
                                ViUInt32* count, char* desc) {
    return bound() ? entries_.find_rsrc(rm, expression, list, count, desc)
                   : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viFindNext(ViFindList list, char* desc) {
    return bound() ? entries_.find_next(list, desc) : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viOpen(ViSession rm, const char* name, ViAccessMode mode,
                            ViUInt32 open_timeout, ViSession* session) {
    return bound() ? entries_.open(rm, name, mode, open_timeout, session) : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) {
    return bound() ? entries_.set_attribute(object, attribute, value) : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                             ViUInt32* ret_count) {
    return bound() ? entries_.write(session, buffer, count, ret_count) : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                            ViUInt32* ret_count) {
    return bound() ? entries_.read(session, buffer, count, ret_count) : VI_ERROR_LIBRARY_NFOUND;
}

ViStatus VendorVisa::viClose(ViObject object) {
    return bound() ? entries_.close(object) : VI_ERROR_LIBRARY_NFOUND;
}

}  // namespace quillon::visa
