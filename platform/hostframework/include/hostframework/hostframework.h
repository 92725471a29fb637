/*
 * hostframework: our stand-in for the host application framework that modules register
 * with. It provides the five operations a module needs at load and unload, and for hosts,
 * the look-up of strings and resources along the resource chain of registered modules.
 *
 * On Windows the five module operations are exported by ordinal only (see the .def file);
 * the look-ups by name.
 */
#ifndef HOSTFRAMEWORK_HOSTFRAMEWORK_H
#define HOSTFRAMEWORK_HOSTFRAMEWORK_H

#include <stddef.h>

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t HostChar;
#define HOSTFW_CALL __cdecl
#if defined(HOSTFRAMEWORK_BUILDING)
#define HOSTFW_API __declspec(dllexport)
#else
#define HOSTFW_API __declspec(dllimport)
#endif
#else
#if defined(__cplusplus)
typedef char16_t HostChar;
#else
#include <stdint.h>
typedef uint_least16_t HostChar;
#endif
#define HOSTFW_CALL
#define HOSTFW_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A module's instance handle: the HMODULE on Windows; elsewhere the module's
 * HostModuleResources table (hostframework/resources.h). */
typedef void* HostInstance;

/* The framework's record of the current module. A module hands its class lists over at
 * load: each list's head moves to its at-initialisation field and the list is emptied. */
typedef struct HostModuleState {
  void* runtimeClasses;
  void* runtimeClassesAtInit;
  void* classFactories;
  void* classFactoriesAtInit;
} HostModuleState;

/* Owned by the module, all zero at load; its contents are the framework's. */
typedef struct HostExtensionModule {
  int initialized;
  HostInstance instance;
  HostInstance resourceInstance;
  void* runtimeClasses;
  void* classFactories;
} HostExtensionModule;

/* The size a module allocates for its resource-chain link. */
#define HOST_RESOURCE_LINK_SIZE 64

/* Ordinal 644: the framework's record of the current module. */
HOSTFW_API HostModuleState* HOSTFW_CALL HostCurrentModuleState(void);
/* Ordinal 655: initialises the record from the instance; nonzero on success. */
HOSTFW_API int HOSTFW_CALL HostInitExtensionModule(HostExtensionModule* module,
                                                   HostInstance instance);
/* Ordinal 315: framework storage, or null. The framework frees it. */
HOSTFW_API void* HOSTFW_CALL HostAllocate(size_t size);
/* Ordinal 88: builds, in storage, the link that puts the module's resources on the
 * resource chain. The module never touches the storage again. */
HOSTFW_API void* HOSTFW_CALL HostConstructResourceLink(void* storage,
                                                       HostExtensionModule* module, int flags);
/* Ordinal 699: undoes the registration; with all = 0 only this module's links go. */
HOSTFW_API void HOSTFW_CALL HostTermExtensionModule(HostExtensionModule* module, int all);

/* For hosts. Copies string id from the first module on the chain that has it, truncated to
 * capacity - 1 units and NUL-terminated; returns its length in units, or 0 when no module
 * on the chain has it (like LoadStringW). */
HOSTFW_API int HOSTFW_CALL HostLoadString(unsigned id, HostChar* buffer, int capacity);
/* For hosts. The resource of that type ("TYPELIB", ...) and id from the first module on
 * the chain that has it, with its size; null when none has it. */
HOSTFW_API const void* HOSTFW_CALL HostFindResource(const char* type, unsigned id,
                                                    size_t* size);
/* Number of links on the resource chain. */
HOSTFW_API int HOSTFW_CALL HostResourceChainLength(void);

#ifdef __cplusplus
}
#endif

#endif /* HOSTFRAMEWORK_HOSTFRAMEWORK_H */
