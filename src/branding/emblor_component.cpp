// The component machinery of a branding library: the class factory, the Class1 object,
// the picture object, counted strings and the entry points of emblor_abi.h. The texts
// and the logo come from brand.h, defined by the library's own brand file.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <type_traits>

#include "branding/brand.h"
#include "branding/component_registry.h"
#include "branding/emblor_abi.h"

namespace emblor {

namespace {

constexpr EmblorGuid kClass1Id = EMBLOR_CLSID_CLASS1;
constexpr EmblorGuid kClass1InterfaceId = EMBLOR_IID_CLASS1;
constexpr EmblorGuid kUnknownId = EMBLOR_IID_UNKNOWN;
constexpr EmblorGuid kClassFactoryId = EMBLOR_IID_CLASS_FACTORY;
constexpr EmblorGuid kPictureId = EMBLOR_IID_PICTURE;
constexpr const char* kProgId = "Emblor.Class1";

// How many objects are alive and how many locks the callers hold: the one thing a
// component library must remember, so DllCanUnloadNow can tell whether unloading it
// would leave a caller holding code that is gone.
std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

// Counts its owner among the live objects.
struct LiveObject {
    // As a member, it counts an object from construction to delete, so DllCanUnloadNow answers
    // S_FALSE while any factory, instance or picture is still referenced.
    LiveObject() { ++live_objects; }
    ~LiveObject() { --live_objects; }
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
};

// Every object below starts with its interface, so the interface pointer handed out is
// also the object's address.
struct Factory {
    EmblorClassFactory iface{};
    // Starts at 1 for the reference handed to whoever asked for the factory.
    std::atomic<std::uint32_t> references{1};
    LiveObject live;
    static bool answers(const EmblorGuid& iid) {
        return iid == kUnknownId || iid == kClassFactoryId;
    }
};

struct Instance {
    EmblorClass1 iface{};
    std::atomic<std::uint32_t> references{1};
    LiveObject live;
    static bool answers(const EmblorGuid& iid) {
        return iid == kUnknownId || iid == kClass1InterfaceId;
    }
};

struct Picture {
    EmblorPicture iface{};
    std::atomic<std::uint32_t> references{1};
    LiveObject live;
    // Each picture owns its own logo, so it stays usable after the instance that made it is
    // released.
    Logo logo;
    static bool answers(const EmblorGuid& iid) { return iid == kUnknownId || iid == kPictureId; }
};

// Standard layout puts the first member at offset zero, which is what lets object_of cast an
// interface pointer back to its object.
static_assert(std::is_standard_layout_v<Factory> && std::is_standard_layout_v<Instance> &&
              std::is_standard_layout_v<Picture>);

// No exception may cross the C interface: an allocation failure becomes its result code.
template <class Body>
EmblorResult guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return EMBLOR_E_OUTOFMEMORY;
    } catch (...) {
        return EMBLOR_E_FAIL;
    }
}

template <class Object, class Interface>
Object* object_of(Interface* iface) {
    return reinterpret_cast<Object*>(iface);
}

template <class Object, class Interface>
std::uint32_t add_ref(Interface* iface) {
    return ++object_of<Object>(iface)->references;
}

template <class Object, class Interface>
std::uint32_t release(Interface* iface) {
    Object* object = object_of<Object>(iface);
    // Only the call whose decrement reaches zero deletes the object, even when threads release
    // together; it then returns 0 without touching the object.
    const std::uint32_t left = --object->references;
    if (left == 0) {
        delete object;
    }
    return left;
}

template <class Object, class Interface>
EmblorResult query_interface(Interface* iface, const EmblorGuid* iid, void** result) {
    // *result is cleared before later failures so the caller never sees a stale pointer. Each
    // object answers the base interface and one other through the same pointer, so success hands
    // back iface with one more reference.
    if (result == nullptr) {
        return EMBLOR_E_POINTER;
    }
    *result = nullptr;
    if (iid == nullptr) {
        return EMBLOR_E_POINTER;
    }
    if (!Object::answers(*iid)) {
        return EMBLOR_E_NOINTERFACE;
    }
    add_ref<Object>(iface);
    *result = iface;
    return EMBLOR_S_OK;
}

// A counted string: its length in UTF-16 units, then the units and a terminating zero.
EmblorString allocate_string(std::u16string_view text) {
    // One block holds the 32-bit length, the units and a zero unit. For u"ab" that is 4 + 3 × 2 =
    // 10 bytes, and the caller gets the address 4 bytes in, so the text reads as zero-terminated
    // UTF-16 with its length just before it.
    const auto length = static_cast<std::uint32_t>(text.size());
    void* block = std::malloc(sizeof length + (text.size() + 1) * sizeof(EmblorChar));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &length, sizeof length);
    auto* units = reinterpret_cast<EmblorChar*>(static_cast<char*>(block) + sizeof length);
    std::copy(text.begin(), text.end(), units);
    units[text.size()] = u'\0';
    return units;
}

// Steps back over the stored length to the address malloc returned.
void* block_of(EmblorString text) {
    return reinterpret_cast<char*>(text) - sizeof(std::uint32_t);
}

// --- Picture ---

EmblorResult picture_size(EmblorPicture* self, std::int32_t* width, std::int32_t* height) {
    if (width == nullptr || height == nullptr) {
        return EMBLOR_E_POINTER;
    }
    const Logo& logo = object_of<Picture>(self)->logo;
    *width = logo.width;
    *height = logo.height;
    return EMBLOR_S_OK;
}

EmblorResult picture_palette(EmblorPicture* self, std::uint32_t* colours, std::uint32_t capacity,
                             std::uint32_t* count) {
    // A null colours with capacity 0 is allowed, so a caller can learn the size from count first.
    // With capacity 16 and a 256-entry palette, 16 entries are copied and count is set to 256.
    if (count == nullptr || (colours == nullptr && capacity > 0)) {
        return EMBLOR_E_POINTER;
    }
    const std::vector<std::uint32_t>& palette = object_of<Picture>(self)->logo.palette;
    const std::size_t copied = std::min<std::size_t>(capacity, palette.size());
    std::copy_n(palette.begin(), copied, colours);
    *count = static_cast<std::uint32_t>(palette.size());
    return EMBLOR_S_OK;
}

EmblorResult picture_pixels(EmblorPicture* self, std::uint8_t* indices, std::uint32_t capacity) {
    const std::vector<std::uint8_t>& pixels = object_of<Picture>(self)->logo.pixels;
    // Nothing is copied unless every index fits: 1024 bytes for a 32 by 32 logo.
    if (indices == nullptr || capacity < pixels.size()) {
        return EMBLOR_E_POINTER;
    }
    std::copy(pixels.begin(), pixels.end(), indices);
    return EMBLOR_S_OK;
}

// Entries follow the order of EmblorPictureVtbl, since callers reach each function by its position
// in the table.
const EmblorPictureVtbl kPictureVtbl = {
    &query_interface<Picture, EmblorPicture>,
    &add_ref<Picture, EmblorPicture>,
    &release<Picture, EmblorPicture>,
    &picture_size,
    &picture_palette,
    &picture_pixels,
};

// --- Class1 ---

// A getter of one of the brand's texts.
template <std::u16string_view BrandTexts::*text>
EmblorResult brand_text(EmblorClass1*, EmblorString* result) {
    // The template argument picks the BrandTexts member, so the four text getters share one body;
    // clearing *result first leaves it null on every failure.
    if (result == nullptr) {
        return EMBLOR_E_POINTER;
    }
    *result = nullptr;
    return guarded([&] {
        *result = allocate_string(brand_texts().*text);
        return *result != nullptr ? EMBLOR_S_OK : EMBLOR_E_OUTOFMEMORY;
    });
}

EmblorResult instance_logo(EmblorClass1*, EmblorPicture** result) {
    if (result == nullptr) {
        return EMBLOR_E_POINTER;
    }
    *result = nullptr;
    return guarded([&] {
        // The picture's count starts at 1 for the caller, and its LiveObject keeps the library
        // loaded until the caller releases it. If brand_logo throws, the picture is deleted before
        // rethrowing and guarded turns the exception into a result code.
        auto* picture = new Picture;
        picture->iface.vtbl = &kPictureVtbl;
        try {
            picture->logo = brand_logo();
        } catch (...) {
            delete picture;
            throw;
        }
        *result = &picture->iface;
        return EMBLOR_S_OK;
    });
}

// Positions follow EmblorClass1Vtbl: GetCpName gives name, GetCpCopyRt rights_notice, GetCpURL
// web_address, GetCpURLLink web_link, GetCpLogo the logo.
const EmblorClass1Vtbl kInstanceVtbl = {
    &query_interface<Instance, EmblorClass1>, &add_ref<Instance, EmblorClass1>,
    &release<Instance, EmblorClass1>,         &brand_text<&BrandTexts::name>,
    &brand_text<&BrandTexts::rights_notice>,  &brand_text<&BrandTexts::web_address>,
    &brand_text<&BrandTexts::web_link>,       &instance_logo,
};

// --- Class factory ---

EmblorResult factory_create(EmblorClassFactory*, EmblorUnknown* outer, const EmblorGuid* iid,
                            void** result) {
    // result is checked first so it can be cleared for each later failure; aggregation and
    // unanswered interfaces are refused before allocating, so a failed call creates nothing.
    if (result == nullptr) {
        return EMBLOR_E_POINTER;
    }
    *result = nullptr;
    if (outer != nullptr) {
        return EMBLOR_E_NOAGGREGATION;
    }
    if (iid == nullptr) {
        return EMBLOR_E_POINTER;
    }
    if (!Instance::answers(*iid)) {
        return EMBLOR_E_NOINTERFACE;
    }
    return guarded([&] {
        auto* instance = new Instance;
        instance->iface.vtbl = &kInstanceVtbl;
        *result = &instance->iface;
        return EMBLOR_S_OK;
    });
}

EmblorResult factory_lock(EmblorClassFactory*, std::int32_t lock) {
    if (lock != 0) {
        ++server_locks;
        return EMBLOR_S_OK;
    }
    // An unlock without a lock would let a later caller's lock count for nothing.
    long held = server_locks.load();
    // compare_exchange_weak reloads held when another thread changed the count, and the loop stops
    // at zero. An unlock at zero answers E_FAIL and leaves the count at 0.
    while (held > 0 && !server_locks.compare_exchange_weak(held, held - 1)) {
    }
    return held > 0 ? EMBLOR_S_OK : EMBLOR_E_FAIL;
}

const EmblorClassFactoryVtbl kFactoryVtbl = {
    &query_interface<Factory, EmblorClassFactory>,
    &add_ref<Factory, EmblorClassFactory>,
    &release<Factory, EmblorClassFactory>,
    &factory_create,
    &factory_lock,
};

}  // namespace

}  // namespace emblor

extern "C" {

// Each call allocates a separate factory with one reference; as a live object it keeps
// DllCanUnloadNow at S_FALSE while held, even without LockServer.
EmblorResult DllGetClassObject(const EmblorGuid* clsid, const EmblorGuid* iid, void** object) {
    using namespace emblor;
    if (object == nullptr) {
        return EMBLOR_E_POINTER;
    }
    *object = nullptr;
    if (clsid == nullptr || iid == nullptr) {
        return EMBLOR_E_POINTER;
    }
    if (!(*clsid == kClass1Id)) {
        return EMBLOR_E_CLASSNOTAVAILABLE;
    }
    if (!Factory::answers(*iid)) {
        return EMBLOR_E_NOINTERFACE;
    }
    return guarded([&] {
        auto* factory = new Factory;
        factory->iface.vtbl = &kFactoryVtbl;
        *object = &factory->iface;
        return EMBLOR_S_OK;
    });
}

EmblorResult DllCanUnloadNow(void) {
    using namespace emblor;
    return live_objects == 0 && server_locks == 0 ? EMBLOR_S_OK : EMBLOR_S_FALSE;
}

EmblorResult DllRegisterServer(void) {
    using namespace emblor;
    return guarded([] {
        // The entry names the file this code was loaded from.
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 ||
            info.dli_fname == nullptr) {
            return EMBLOR_E_FAIL;
        }
        std::error_code error;
        // absolute resolves a relative loader path against the current folder and lexically_normal
        // drops "." and ".." parts, meeting register_class's need for an absolute path. An empty
        // registry_path makes register_class return false, so this answers E_FAIL.
        const std::filesystem::path library = std::filesystem::absolute(info.dli_fname, error);
        if (error) {
            return EMBLOR_E_FAIL;
        }
        return quillon::component::register_class(quillon::component::registry_path(), kClass1Id,
                                                  kProgId, library.lexically_normal())
                   ? EMBLOR_S_OK
                   : EMBLOR_E_FAIL;
    });
}

EmblorResult DllUnregisterServer(void) {
    using namespace emblor;
    return guarded([] {
        // unregister_class succeeds when the entry is already absent, so a second unregistration
        // also answers S_OK.
        return quillon::component::unregister_class(quillon::component::registry_path(), kClass1Id)
                   ? EMBLOR_S_OK
                   : EMBLOR_E_FAIL;
    });
}

uint32_t EmblorStringLength(EmblorString text) {
    // A null string is the empty text, of length 0.
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t length = 0;
    // The length comes from the stored prefix, not from scanning for the zero unit.
    std::memcpy(&length, emblor::block_of(text), sizeof length);
    return length;
}

void EmblorFreeString(EmblorString text) {
    if (text != nullptr) {
        // Frees the block malloc returned, which starts 4 bytes before the pointer the caller
        // holds.
        std::free(emblor::block_of(text));
    }
}

}  // extern "C"
