#pragma once

#include <cstdint>

// VISA's types and the status codes and attributes this program uses, as the
// standard VISA C API defines them on 64-bit Linux.
namespace quillon::visa {

using ViStatus = std::int32_t;
using ViUInt32 = std::uint32_t;
using ViSession = ViUInt32;
using ViObject = ViUInt32;
using ViFindList = ViObject;
using ViAttr = ViUInt32;
using ViAttrState = std::uint64_t;
using ViAccessMode = ViUInt32;
using ViByte = unsigned char;

constexpr ViSession VI_NULL = 0;
// Resource descriptors are at most this long, terminating zero included.
constexpr int VI_FIND_BUFLEN = 256;

constexpr ViStatus status(std::uint32_t code) {
    return static_cast<ViStatus>(code);
}

constexpr ViStatus VI_SUCCESS = 0;
constexpr ViStatus VI_SUCCESS_MAX_CNT = status(0x3FFF0006);
constexpr ViStatus VI_ERROR_SYSTEM_ERROR = status(0xBFFF0000);
constexpr ViStatus VI_ERROR_INV_OBJECT = status(0xBFFF000E);
constexpr ViStatus VI_ERROR_INV_EXPR = status(0xBFFF0010);
constexpr ViStatus VI_ERROR_RSRC_NFOUND = status(0xBFFF0011);
constexpr ViStatus VI_ERROR_INV_RSRC_NAME = status(0xBFFF0012);
constexpr ViStatus VI_ERROR_TMO = status(0xBFFF0015);
constexpr ViStatus VI_ERROR_NSUP_ATTR = status(0xBFFF001D);
constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = status(0xBFFF001E);
constexpr ViStatus VI_ERROR_ALLOC = status(0xBFFF003C);
constexpr ViStatus VI_ERROR_IO = status(0xBFFF003E);
constexpr ViStatus VI_ERROR_NSUP_OPER = status(0xBFFF0067);
constexpr ViStatus VI_ERROR_LIBRARY_NFOUND = status(0xBFFF009E);
constexpr ViStatus VI_ERROR_CONN_LOST = status(0xBFFF00A6);

constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;

// A read counts as successful when it returned 0 or stopped at the byte count;
// any other status, a positive warning included, is a failed read.
constexpr bool read_succeeded(ViStatus s) {
    return s == VI_SUCCESS || s == VI_SUCCESS_MAX_CNT;
}

}  // namespace quillon::visa
