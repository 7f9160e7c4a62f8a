#include "branding/component_library.h"

#include <dlfcn.h>

#include <type_traits>
#include <vector>

#include "branding/component_registry.h"

namespace quillon::component {

namespace {

namespace fs = std::filesystem;

constexpr EmblorGuid kClassFactoryId = EMBLOR_IID_CLASS_FACTORY;

// The dynamic loader's last error, or a fallback when it has none.
std::string loader_error(const std::string& fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : fallback;
}

// Creates the object through the library's class factory; false with the reason when
// the library does not serve the class or the factory fails.
bool create_through(const ComponentLibrary& library, const EmblorGuid& clsid, const EmblorGuid& iid,
                    Ref<EmblorUnknown>& object, std::string* reason) {
    const std::string where = library.path().string() + ": ";
    Ref<EmblorClassFactory> factory;
    EmblorResult result = library.get_class_object(clsid, kClassFactoryId, factory.out());
    if (!EMBLOR_SUCCEEDED(result) || !factory) {
        // A failing call must hand out nothing; whatever it left there is not ours to
        // release.
        factory.detach();
        *reason = where + "class " + guid_text(clsid) + " is not available (result " +
                  std::to_string(result) + ")";
        return false;
    }
    result = factory->vtbl->CreateInstance(factory.get(), nullptr, &iid, object.out());
    if (!EMBLOR_SUCCEEDED(result) || !object) {
        object.detach();
        *reason = where + "cannot create class " + guid_text(clsid) + " (result " +
                  std::to_string(result) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<ComponentLibrary> ComponentLibrary::open(const fs::path& path, std::string* error) {
    // A bare name would send the loader searching its own folders.
    if (!path.is_absolute()) {
        *error = path.string() + ": not an absolute path";
        return nullptr;
    }
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = loader_error("cannot load " + path.string());
        return nullptr;
    }
    std::unique_ptr<ComponentLibrary> library(new ComponentLibrary(path, handle));
    const auto bind = [&](auto& entry, const char* name) {
        ::dlerror();
        void* symbol = ::dlsym(handle, name);
        if (symbol == nullptr) {
            *error = loader_error(path.string() + ": undefined symbol: " + name);
            return false;
        }
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
        return true;
    };
    if (bind(library->get_class_object_, "DllGetClassObject") &&
        bind(library->can_unload_now_, "DllCanUnloadNow") &&
        bind(library->string_length_, "EmblorStringLength") &&
        bind(library->free_string_, "EmblorFreeString")) {
        return library;
    }
    return nullptr;
}

ComponentLibrary::~ComponentLibrary() {
    // A library that was never fully bound has served nothing.
    if (can_unload_now_ == nullptr || can_unload_now_() == EMBLOR_S_OK) {
        ::dlclose(handle_);
    }
}

std::u16string ComponentLibrary::take_string(EmblorString text) const {
    if (text == nullptr) {
        return {};
    }
    std::u16string result(text, string_length_(text));
    free_string_(text);
    return result;
}

void* ComponentLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

Component<EmblorUnknown> create_object(const fs::path& registry, const EmblorGuid& clsid,
                                       const EmblorGuid& iid, const fs::path& fallback_library) {
    std::vector<fs::path> candidates;
    if (auto registered = registered_library(registry, clsid)) {
        candidates.push_back(*registered);
    }
    if (candidates.empty() || candidates.front() != fallback_library) {
        candidates.push_back(fallback_library);
    }
    Component<EmblorUnknown> created;
    for (const fs::path& path : candidates) {
        std::string reason;
        if (auto library = ComponentLibrary::open(path, &reason)) {
            Ref<EmblorUnknown> object;
            if (create_through(*library, clsid, iid, object, &reason)) {
                created.library = std::move(library);
                created.object = std::move(object);
                created.error.clear();
                return created;
            }
        }
        created.error += (created.error.empty() ? "" : "; ") + reason;
    }
    return created;
}

}  // namespace quillon::component
