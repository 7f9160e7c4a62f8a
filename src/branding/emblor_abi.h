/* The binary interface between Emblor (libemblor.so) and the programs that load it.
 *
 * Emblor is an in-process component: a shared library with one class, Class1, created
 * through a class factory by class identifier. Objects are reference-counted tables of
 * function pointers (the first three are always QueryInterface, AddRef, Release), so
 * the library and its callers share nothing but this header. Texts are counted UTF-16
 * strings allocated by the library; the caller releases each with EmblorFreeString.
 * The header is plain C so that a library in any language can implement it. */
#ifndef QUILLON_BRANDING_EMBLOR_ABI_H
#define QUILLON_BRANDING_EMBLOR_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define EMBLOR_EXPORT __attribute__((visibility("default")))
#else
#define EMBLOR_EXPORT
#endif

/* Results: zero or positive is success, negative is failure. */
typedef int32_t EmblorResult;
#define EMBLOR_S_OK ((EmblorResult)0)
#define EMBLOR_S_FALSE ((EmblorResult)1)
#define EMBLOR_E_FAIL ((EmblorResult)-1)
#define EMBLOR_E_POINTER ((EmblorResult)-2)
#define EMBLOR_E_NOINTERFACE ((EmblorResult)-3)
#define EMBLOR_E_OUTOFMEMORY ((EmblorResult)-4)
#define EMBLOR_E_CLASSNOTAVAILABLE ((EmblorResult)-5)
#define EMBLOR_E_NOAGGREGATION ((EmblorResult)-6)
#define EMBLOR_SUCCEEDED(result) ((result) >= 0)

typedef struct EmblorGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} EmblorGuid;

/* {73FB48BA-83BE-4BE2-9109-4439434559A7}: the class Class1. */
#define EMBLOR_CLSID_CLASS1                                \
    {                                                      \
        0x73FB48BA, 0x83BE, 0x4BE2, {                      \
            0x91, 0x09, 0x44, 0x39, 0x43, 0x45, 0x59, 0xA7 \
        }                                                  \
    }
/* {331C272F-1EB2-402D-9012-EC541BD9D9E7}: _Class1, the class's interface. */
#define EMBLOR_IID_CLASS1                                  \
    {                                                      \
        0x331C272F, 0x1EB2, 0x402D, {                      \
            0x90, 0x12, 0xEC, 0x54, 0x1B, 0xD9, 0xD9, 0xE7 \
        }                                                  \
    }
/* The base interface every object answers to, and the class factory (the identifiers
 * that component systems use for these two). */
#define EMBLOR_IID_UNKNOWN                                 \
    {                                                      \
        0x00000000, 0x0000, 0x0000, {                      \
            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 \
        }                                                  \
    }
#define EMBLOR_IID_CLASS_FACTORY                           \
    {                                                      \
        0x00000001, 0x0000, 0x0000, {                      \
            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 \
        }                                                  \
    }
/* {7C348687-4BE2-45C3-84DE-A6100A2B8EE5}: the palette picture. */
#define EMBLOR_IID_PICTURE                                 \
    {                                                      \
        0x7C348687, 0x4BE2, 0x45C3, {                      \
            0x84, 0xDE, 0xA6, 0x10, 0x0A, 0x2B, 0x8E, 0xE5 \
        }                                                  \
    }

/* A counted string: UTF-16 code units, zero-terminated, with its length stored by the
 * library. A null string is the empty text. */
#ifdef __cplusplus
typedef char16_t EmblorChar;
#else
typedef uint_least16_t EmblorChar;
#endif
typedef EmblorChar* EmblorString;

typedef struct EmblorUnknown EmblorUnknown;
typedef struct EmblorUnknownVtbl {
    EmblorResult (*QueryInterface)(EmblorUnknown* self, const EmblorGuid* iid, void** object);
    uint32_t (*AddRef)(EmblorUnknown* self);
    uint32_t (*Release)(EmblorUnknown* self);
} EmblorUnknownVtbl;
struct EmblorUnknown {
    const EmblorUnknownVtbl* vtbl;
};

typedef struct EmblorClassFactory EmblorClassFactory;
typedef struct EmblorClassFactoryVtbl {
    EmblorResult (*QueryInterface)(EmblorClassFactory* self, const EmblorGuid* iid, void** object);
    uint32_t (*AddRef)(EmblorClassFactory* self);
    uint32_t (*Release)(EmblorClassFactory* self);
    /* outer must be null: the class cannot be aggregated. */
    EmblorResult (*CreateInstance)(EmblorClassFactory* self, EmblorUnknown* outer,
                                   const EmblorGuid* iid, void** object);
    /* Non-zero keeps the library loaded (DllCanUnloadNow answers S_FALSE); zero undoes it. */
    EmblorResult (*LockServer)(EmblorClassFactory* self, int32_t lock);
} EmblorClassFactoryVtbl;
struct EmblorClassFactory {
    const EmblorClassFactoryVtbl* vtbl;
};

/* A picture of up to 256 colours: each pixel an index into the palette. */
typedef struct EmblorPicture EmblorPicture;
typedef struct EmblorPictureVtbl {
    EmblorResult (*QueryInterface)(EmblorPicture* self, const EmblorGuid* iid, void** object);
    uint32_t (*AddRef)(EmblorPicture* self);
    uint32_t (*Release)(EmblorPicture* self);
    EmblorResult (*GetSize)(EmblorPicture* self, int32_t* width, int32_t* height);
    /* Copies up to capacity palette entries (0xAARRGGBB; alpha 0 is transparent) into
     * colours and sets count to the palette's full size. */
    EmblorResult (*GetPalette)(EmblorPicture* self, uint32_t* colours, uint32_t capacity,
                               uint32_t* count);
    /* Copies width x height palette indices, row by row from the top, into indices;
     * EMBLOR_E_POINTER when capacity is smaller. */
    EmblorResult (*GetPixels)(EmblorPicture* self, uint8_t* indices, uint32_t capacity);
} EmblorPictureVtbl;
struct EmblorPicture {
    const EmblorPictureVtbl* vtbl;
};

/* _Class1: the maker's texts and logo. Each getter hands its result to the caller, who
 * releases it (EmblorFreeString, or the picture's Release). */
typedef struct EmblorClass1 EmblorClass1;
typedef struct EmblorClass1Vtbl {
    EmblorResult (*QueryInterface)(EmblorClass1* self, const EmblorGuid* iid, void** object);
    uint32_t (*AddRef)(EmblorClass1* self);
    uint32_t (*Release)(EmblorClass1* self);
    EmblorResult (*GetCpName)(EmblorClass1* self, EmblorString* name);
    EmblorResult (*GetCpCopyRt)(EmblorClass1* self, EmblorString* rights_notice);
    EmblorResult (*GetCpURL)(EmblorClass1* self, EmblorString* web_address);
    EmblorResult (*GetCpURLLink)(EmblorClass1* self, EmblorString* web_link);
    EmblorResult (*GetCpLogo)(EmblorClass1* self, EmblorPicture** logo);
} EmblorClass1Vtbl;
struct EmblorClass1 {
    const EmblorClass1Vtbl* vtbl;
};

/* The library's entry points. */
EMBLOR_EXPORT EmblorResult DllGetClassObject(const EmblorGuid* clsid, const EmblorGuid* iid,
                                             void** object);
/* EMBLOR_S_OK when no object is alive and no lock is held, else EMBLOR_S_FALSE. */
EMBLOR_EXPORT EmblorResult DllCanUnloadNow(void);
/* Write and remove the class's entry in the component registry (see component_registry.h). */
EMBLOR_EXPORT EmblorResult DllRegisterServer(void);
EMBLOR_EXPORT EmblorResult DllUnregisterServer(void);
EMBLOR_EXPORT uint32_t EmblorStringLength(EmblorString text);
EMBLOR_EXPORT void EmblorFreeString(EmblorString text);

typedef EmblorResult (*EmblorGetClassObjectFn)(const EmblorGuid*, const EmblorGuid*, void**);
typedef EmblorResult (*EmblorCanUnloadNowFn)(void);
typedef EmblorResult (*EmblorRegisterFn)(void);
typedef uint32_t (*EmblorStringLengthFn)(EmblorString);
typedef void (*EmblorFreeStringFn)(EmblorString);

#ifdef __cplusplus
}

inline bool operator==(const EmblorGuid& a, const EmblorGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) {
            return false;
        }
    }
    return true;
}
#endif

#endif
