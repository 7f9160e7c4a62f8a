#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "branding/emblor_abi.h"

// Loading in-process components: a library opened with dlopen, and objects created by
// class identifier through the component registry.
namespace quillon::component {

// Holds one reference to a component object and releases it when it goes.
template <class Interface>
class Ref {
  public:
    Ref() = default;
    // Adopts a reference the caller already owns.
    explicit Ref(Interface* object) : object_(object) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Where a call stores a new reference (the old one is released first).
    void** out() {
        reset();
        return reinterpret_cast<void**>(&object_);
    }
    // Releases the reference now and returns the count the object reports afterwards.
    std::uint32_t release() {
        Interface* object = std::exchange(object_, nullptr);
        return object != nullptr ? object->vtbl->Release(object) : 0;
    }
    void reset() { release(); }
    // Gives up the reference without releasing it.
    Interface* detach() { return std::exchange(object_, nullptr); }

  private:
    Interface* object_ = nullptr;
};

// A component library opened with dlopen, its entry points bound by name. It is
// unloaded when it goes, unless it still serves objects (DllCanUnloadNow): then it
// stays loaded, since unloading would leave those objects without their code. A file
// that is not a complete library (check_library_file) is not handed to the loader.
class ComponentLibrary {
  public:
    // The library at path, or nothing with the reason in *error.
    static std::unique_ptr<ComponentLibrary> open(const std::filesystem::path& path,
                                                  std::string* error);
    ~ComponentLibrary();
    ComponentLibrary(const ComponentLibrary&) = delete;
    ComponentLibrary& operator=(const ComponentLibrary&) = delete;

    EmblorResult get_class_object(const EmblorGuid& clsid, const EmblorGuid& iid,
                                  void** object) const {
        return get_class_object_(&clsid, &iid, object);
    }
    bool can_unload_now() const { return can_unload_now_() == EMBLOR_S_OK; }
    // The text of a string the library handed out; the string is released.
    std::u16string take_string(EmblorString text) const;
    // Another entry point of the library, or null.
    void* symbol(const char* name) const;

    const std::filesystem::path& path() const { return path_; }

  private:
    ComponentLibrary(std::filesystem::path path, void* handle)
        : path_(std::move(path)), handle_(handle) {}

    std::filesystem::path path_;
    void* handle_;
    EmblorGetClassObjectFn get_class_object_ = nullptr;
    EmblorCanUnloadNowFn can_unload_now_ = nullptr;
    EmblorStringLengthFn string_length_ = nullptr;
    EmblorFreeStringFn free_string_ = nullptr;
};

// An object of a component class and the library serving it. The object is declared
// last, so it is released before the library may unload.
template <class Interface>
struct Component {
    std::unique_ptr<ComponentLibrary> library;
    Ref<Interface> object;
    // Why there is no object; empty when there is one.
    std::string error;
    // Why the library the registry names did not serve (refused, not loadable, no such
    // class), with what to do; empty when it served or none is registered.
    std::string registered_problem;
};

// Why the library the registry names may not be loaded, with what to do; empty when it
// may. Anyone who can write the file or its folder could put code into the program, so
// both (the folder the registry names and, past links, the file's own) must belong to
// the current user or root and be writable by nobody else. A library that is not there
// gives an empty text: the loader reports it.
std::string registered_library_problem(const std::filesystem::path& library);

// Creates an object of class clsid with interface iid: through the library the
// registry file names for the class, unless registered_library_problem refuses it, or
// else through fallback_library. On failure the error says, for each library tried,
// why it did not serve.
Component<EmblorUnknown> create_object(const std::filesystem::path& registry,
                                       const EmblorGuid& clsid, const EmblorGuid& iid,
                                       const std::filesystem::path& fallback_library);

template <class Interface>
Component<Interface> create(const std::filesystem::path& registry, const EmblorGuid& clsid,
                            const EmblorGuid& iid, const std::filesystem::path& fallback_library) {
    Component<EmblorUnknown> created = create_object(registry, clsid, iid, fallback_library);
    Component<Interface> typed;
    typed.library = std::move(created.library);
    typed.error = std::move(created.error);
    typed.registered_problem = std::move(created.registered_problem);
    typed.object = Ref<Interface>(reinterpret_cast<Interface*>(created.object.detach()));
    return typed;
}

}  // namespace quillon::component
