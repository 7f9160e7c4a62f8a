#pragma once

#include <functional>
#include <string>

#include "instrument/visa_library.h"

namespace quillon::visa {

// A vendor's VISA shared library (the standard VISA C API), loaded with dlopen and
// bound by symbol name on the first call. When the library cannot be loaded (a file
// that is damaged is not even handed to the loader) or lacks one of the eight
// operations, every call returns VI_ERROR_LIBRARY_NFOUND and report_unavailable is
// called once with the reason, control characters shown escaped.
class VendorVisa final : public VisaLibrary {
  public:
    // library: a path or a name that the dynamic loader searches for.
    VendorVisa(std::string library,
               std::function<void(const std::string& reason)> report_unavailable);
    ~VendorVisa() override;

    VendorVisa(const VendorVisa&) = delete;
    VendorVisa& operator=(const VendorVisa&) = delete;

    ViStatus viOpenDefaultRM(ViSession* rm) override;
    ViStatus viFindRsrc(ViSession rm, const char* expression, ViFindList* list, ViUInt32* count,
                        char* desc) override;
    ViStatus viFindNext(ViFindList list, char* desc) override;
    ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 open_timeout,
                    ViSession* session) override;
    ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) override;
    ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                     ViUInt32* ret_count) override;
    ViStatus viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                    ViUInt32* ret_count) override;
    ViStatus viClose(ViObject object) override;

    const std::string& library() const { return library_; }

  private:
    // The library's entry points, as its C API declares them.
    struct Entries {
        ViStatus (*open_default_rm)(ViSession*);
        ViStatus (*find_rsrc)(ViSession, const char*, ViFindList*, ViUInt32*, char*);
        ViStatus (*find_next)(ViFindList, char*);
        ViStatus (*open)(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*);
        ViStatus (*set_attribute)(ViObject, ViAttr, ViAttrState);
        ViStatus (*write)(ViSession, const ViByte*, ViUInt32, ViUInt32*);
        ViStatus (*read)(ViSession, ViByte*, ViUInt32, ViUInt32*);
        ViStatus (*close)(ViObject);
    };

    // Loads and binds the library on first use; false when it is unavailable.
    bool bound();
    void fail(const std::string& reason);

    enum class State { Unbound, Bound, Unavailable };

    std::string library_;
    std::function<void(const std::string&)> report_unavailable_;
    State state_ = State::Unbound;
    void* handle_ = nullptr;
    Entries entries_{};
};

}  // namespace quillon::visa
