#pragma once

#include "instrument/visa_types.h"

namespace quillon::visa {

// The eight VISA operations the program uses. The real implementations are a vendor
// VISA library bound with dlopen (VendorVisa) and the built-in layer that serves
// simulated and socket instruments (BuiltinVisa). Every operation returns the VISA
// status; out-parameters follow the C API.
class VisaLibrary {
  public:
    virtual ~VisaLibrary() = default;

    virtual ViStatus viOpenDefaultRM(ViSession* rm) = 0;
    // desc: a buffer of VI_FIND_BUFLEN characters for the first match.
    virtual ViStatus viFindRsrc(ViSession rm, const char* expression, ViFindList* list,
                                ViUInt32* count, char* desc) = 0;
    virtual ViStatus viFindNext(ViFindList list, char* desc) = 0;
    virtual ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode,
                            ViUInt32 open_timeout, ViSession* session) = 0;
    virtual ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) = 0;
    virtual ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                             ViUInt32* ret_count) = 0;
    virtual ViStatus viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                            ViUInt32* ret_count) = 0;
    virtual ViStatus viClose(ViObject object) = 0;
};

}  // namespace quillon::visa
