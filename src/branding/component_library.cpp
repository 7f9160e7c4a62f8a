#include "branding/component_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>
#include <vector>

#include "branding/component_registry.h"
#include "platform/library_file.h"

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

// Who besides the current user and root could change a file or folder.
enum class Exposure { None, OtherOwner, Writable };

Exposure exposure_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return Exposure::None;  // gone meanwhile: the loader will say so
    }
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        return Exposure::OtherOwner;
    }
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? Exposure::Writable : Exposure::None;
}

}  // namespace

std::string registered_library_problem(const fs::path& library) {
    std::error_code error;
    const fs::path file = fs::canonical(library, error);
    if (error) {
        return {};
    }
    // The folder the registry names and, when a link leads elsewhere, the file's own.
    std::vector<fs::path> folders;
    const fs::path named_folder = fs::canonical(library.parent_path(), error);
    if (!error) {
        folders.push_back(named_folder);
    }
    if (folders.empty() || folders.front() != file.parent_path()) {
        folders.push_back(file.parent_path());
    }
    const std::string name = library.string();
    const std::string refused = "; Quillon will not load it. ";
    for (const fs::path& folder : folders) {
        switch (exposure_of(folder)) {
            case Exposure::OtherOwner:
                return name + " is in the folder " + folder.string() +
                       ", which belongs to another user" + refused +
                       "Keep the library in a folder of your own and register it again";
            case Exposure::Writable:
                return name + " is in the folder " + folder.string() +
                       ", which is writable by other users" + refused +
                       "Fix the folder's permissions (chmod go-w " + folder.string() +
                       ") or register the library again from a folder of your own";
            case Exposure::None:
                break;
        }
    }
    switch (exposure_of(file)) {
        case Exposure::OtherOwner:
            return name + " belongs to another user" + refused + "Register a copy of your own";
        case Exposure::Writable:
            return name + " is writable by other users" + refused +
                   "Fix its permissions (chmod go-w " + file.string() +
                   ") or register the library again";
        case Exposure::None:
            break;
    }
    return {};
}

std::unique_ptr<ComponentLibrary> ComponentLibrary::open(const fs::path& path, std::string* error) {
    // A bare name would send the loader searching its own folders.
    if (!path.is_absolute()) {
        *error = path.string() + ": not an absolute path";
        return nullptr;
    }
    // A cut-off file would kill the program inside dlopen; it is reported instead.
    if (std::string problem = check_library_file(path); !problem.empty()) {
        *error = std::move(problem);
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
    // The registry's library comes first; naming the fallback itself adds nothing to
    // check, since that one is loaded anyway.
    std::vector<fs::path> candidates;
    const std::optional<fs::path> registered = registered_library(registry, clsid);
    if (registered && *registered != fallback_library) {
        candidates.push_back(*registered);
    }
    candidates.push_back(fallback_library);
    Component<EmblorUnknown> created;
    for (const fs::path& path : candidates) {
        const bool is_registered = registered && path == *registered;
        std::string reason = is_registered ? registered_library_problem(path) : std::string();
        const bool refused = !reason.empty();
        if (!refused) {
            if (auto library = ComponentLibrary::open(path, &reason)) {
                Ref<EmblorUnknown> object;
                if (create_through(*library, clsid, iid, object, &reason)) {
                    created.library = std::move(library);
                    created.object = std::move(object);
                    created.error.clear();
                    return created;
                }
            }
        }
        if (is_registered) {
            created.registered_problem =
                refused ? reason
                        : reason + "; register a working library again or remove its entry from " +
                              registry.string();
        }
        created.error += (created.error.empty() ? "" : "; ") + reason;
    }
    return created;
}

}  // namespace quillon::component
