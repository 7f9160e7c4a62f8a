// A library with Emblor's entry points that fails at one step of creating its class,
// chosen when it is built: BROKEN_NO_CLASS_OBJECT lacks DllGetClassObject,
// BROKEN_NULL_CLASS_OBJECT claims success and hands out nothing, BROKEN_FACTORY_FAILS
// hands out a factory that cannot create the class; otherwise it serves no class.
#include "branding/emblor_abi.h"

namespace {

#ifdef BROKEN_FACTORY_FAILS
// One factory for the library's lifetime; its reference count is not tracked.
EmblorResult factory_query(EmblorClassFactory*, const EmblorGuid*, void** object) {
    *object = nullptr;
    return EMBLOR_E_NOINTERFACE;
}
uint32_t factory_add_ref(EmblorClassFactory*) {
    return 2;
}
uint32_t factory_release(EmblorClassFactory*) {
    return 1;
}
EmblorResult factory_create(EmblorClassFactory*, EmblorUnknown*, const EmblorGuid*, void** object) {
    *object = nullptr;
    return EMBLOR_E_OUTOFMEMORY;
}
EmblorResult factory_lock(EmblorClassFactory*, int32_t) {
    return EMBLOR_S_OK;
}
const EmblorClassFactoryVtbl kFactoryVtbl = {&factory_query, &factory_add_ref, &factory_release,
                                             &factory_create, &factory_lock};
EmblorClassFactory factory{&kFactoryVtbl};
#endif

}  // namespace

extern "C" {

#ifndef BROKEN_NO_CLASS_OBJECT
EmblorResult DllGetClassObject(const EmblorGuid*, const EmblorGuid*, void** object) {
    *object = nullptr;
#if defined(BROKEN_NULL_CLASS_OBJECT)
    return EMBLOR_S_OK;
#elif defined(BROKEN_FACTORY_FAILS)
    *object = &factory;
    return EMBLOR_S_OK;
#else
    return EMBLOR_E_CLASSNOTAVAILABLE;
#endif
}
#endif

EmblorResult DllCanUnloadNow(void) {
    return EMBLOR_S_OK;
}
EmblorResult DllRegisterServer(void) {
    return EMBLOR_E_FAIL;
}
EmblorResult DllUnregisterServer(void) {
    return EMBLOR_E_FAIL;
}
uint32_t EmblorStringLength(EmblorString) {
    return 0;
}
void EmblorFreeString(EmblorString) {}
}
