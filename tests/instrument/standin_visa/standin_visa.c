/* A stand-in vendor VISA library for the vendor loader's tests. It exports the eight
 * operations of the standard VISA C API with a tiny scripted behaviour, and logs every
 * call with its arguments so a test can check what was forwarded. Built twice: once
 * whole and once without viRead (STANDIN_OMIT_VIREAD). standin_misbehave makes it as
 * careless as a faulty vendor library: descriptors that fill the whole buffer without
 * a terminating NUL, and reads that report more bytes than the buffer holds. */

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t ViStatus;
typedef uint32_t ViUInt32;
typedef ViUInt32 ViSession;
typedef ViUInt32 ViObject;
typedef ViObject ViFindList;
typedef ViUInt32 ViAttr;
typedef uint64_t ViAttrState;
typedef ViUInt32 ViAccessMode;
typedef unsigned char ViByte;

#define STANDIN_EXPORT __attribute__((visibility("default")))

#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)

enum { kRm = 100, kFindList = 200, kSession = 300, kFindBufferLength = 256 };

static const char* const kResources[] = {"USB0::0x1234::0x0001::STANDIN1::INSTR",
                                         "GPIB0::5::INSTR"};

/* The library's call log, as a C VISA library keeps its state: one process, one log. */
static char call_log[8192];
static unsigned next_resource;
static int unterminated_descriptors;
static ViUInt32 overstated_reads;

static void log_call(const char* format, ...) __attribute__((format(printf, 1, 2)));

static void log_call(const char* format, ...) {
    size_t used = strlen(call_log);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(call_log + used, sizeof call_log - used, format, arguments);
    va_end(arguments);
    used = strlen(call_log);
    if (used + 1 < sizeof call_log) {
        call_log[used] = '\n';
        call_log[used + 1] = '\0';
    }
}

STANDIN_EXPORT const char* standin_log(void) {
    return call_log;
}

STANDIN_EXPORT void standin_reset(void) {
    call_log[0] = '\0';
    next_resource = 0;
    unterminated_descriptors = 0;
    overstated_reads = 0;
}

/* unterminated: each descriptor is its resource name padded with '_' to the whole
 * buffer, without a NUL. overstated: viRead reports that many bytes more than the
 * buffer it was given can hold. */
STANDIN_EXPORT void standin_misbehave(int unterminated, ViUInt32 overstated) {
    unterminated_descriptors = unterminated;
    overstated_reads = overstated;
}

static void put_descriptor(char* desc, const char* name) {
    if (!unterminated_descriptors) {
        strcpy(desc, name);
        return;
    }
    const size_t length = strlen(name);
    memcpy(desc, name, length);
    memset(desc + length, '_', kFindBufferLength - length);
}

STANDIN_EXPORT ViStatus viOpenDefaultRM(ViSession* rm) {
    log_call("viOpenDefaultRM");
    *rm = kRm;
    return VI_SUCCESS;
}

STANDIN_EXPORT ViStatus viFindRsrc(ViSession rm, const char* expression, ViFindList* list,
                                   ViUInt32* count, char* desc) {
    log_call("viFindRsrc %u %s", rm, expression);
    if (rm != kRm) {
        return VI_ERROR_INV_OBJECT;
    }
    *list = kFindList;
    *count = 2;
    put_descriptor(desc, kResources[0]);
    next_resource = 1;
    return VI_SUCCESS;
}

STANDIN_EXPORT ViStatus viFindNext(ViFindList list, char* desc) {
    log_call("viFindNext %u", list);
    if (next_resource >= 2) {
        return VI_ERROR_RSRC_NFOUND;
    }
    put_descriptor(desc, kResources[next_resource++]);
    return VI_SUCCESS;
}

STANDIN_EXPORT ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode, ViUInt32 timeout,
                               ViSession* session) {
    log_call("viOpen %u %s %u %u", rm, name, mode, timeout);
    *session = kSession;
    return VI_SUCCESS;
}

STANDIN_EXPORT ViStatus viSetAttribute(ViObject object, ViAttr attribute, ViAttrState value) {
    log_call("viSetAttribute %u 0x%08X %llu", object, attribute, (unsigned long long)value);
    return VI_SUCCESS;
}

STANDIN_EXPORT ViStatus viWrite(ViSession session, const ViByte* buffer, ViUInt32 count,
                                ViUInt32* ret_count) {
    log_call("viWrite %u %.*s %u", session, (int)count, (const char*)buffer, count);
    *ret_count = count;
    return VI_SUCCESS;
}

#ifndef STANDIN_OMIT_VIREAD
static const char kReply[] = "STANDIN,VM-1,SN42,1.0\n";

/* Answers with the identification line, cut at count bytes. */
STANDIN_EXPORT ViStatus viRead(ViSession session, ViByte* buffer, ViUInt32 count,
                               ViUInt32* ret_count) {
    const ViUInt32 size = (ViUInt32)strlen(kReply);
    const ViUInt32 taken = count < size ? count : size;
    log_call("viRead %u %u", session, count);
    memcpy(buffer, kReply, taken);
    *ret_count = overstated_reads > 0 ? count + overstated_reads : taken;
    return taken < size ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}
#endif

STANDIN_EXPORT ViStatus viClose(ViObject object) {
    log_call("viClose %u", object);
    return VI_SUCCESS;
}
