// The host framework stand-in: module state, extension-module registration and the
// resource chain that hosts search.
#include "hostframework/hostframework.h"
#if defined(HOSTFRAMEWORK_TESTING)
#include "hostframework/testing.h"
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include "hostframework/resources.h"
#endif

namespace {

// What HostConstructResourceLink builds in the module's 64 bytes.
struct ResourceLink {
  // Holds kLinkMagic while the link is on the chain and 0 from just before its storage is freed.
  unsigned magic;
  HostExtensionModule* module;
  // Copied from the module's resourceInstance when the link is built. Look-ups use this copy and
  // never read the module record.
  HostInstance instance;
  ResourceLink* next;
};
static_assert(sizeof(ResourceLink) <= HOST_RESOURCE_LINK_SIZE, "a link fits its storage");
constexpr unsigned kLinkMagic = 0x4B4E494Cu;  // "LINK"

// Zero at start. HostCurrentModuleState hands out its address, and HostInitExtensionModule reads
// the two at-initialisation fields from it.
HostModuleState g_moduleState{};
// Guards g_chain and the next pointer of links on it. A look-up holds it for the whole walk, so no
// link can be freed under it.
std::mutex g_chainMutex;
ResourceLink* g_chain = nullptr;  // most recently registered first, like the framework
// One-shot switches: the call that finds one set also clears it, so just that call fails.
std::atomic<bool> g_failNextInit{false};
std::atomic<bool> g_failNextAllocation{false};
std::atomic<long> g_liveAllocations{0};

// Counterpart of HostAllocate. The storage must come from there, or the live count no longer
// matches what is held.
void Release(void* storage) {
  std::free(storage);
  --g_liveAllocations;
}

#if defined(_WIN32)

// LoadStringW returns 0 for an id the module lacks, which sends HostLoadString on to the next
// link.
int CopyString(HostInstance instance, unsigned id, HostChar* buffer, int capacity) {
  return LoadStringW(static_cast<HMODULE>(instance), id, buffer, capacity);
}

// The data returned belongs to the loaded module, so the caller must not free it. A null size is
// allowed.
const void* FindBinary(HostInstance instance, const char* type, unsigned id, size_t* size) {
  HMODULE module = static_cast<HMODULE>(instance);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return nullptr;
  if (size != nullptr) *size = SizeofResource(module, found);
  return LockResource(loaded);
}

#else

// A null handle or a table with another magic counts as a module without resources, so both
// look-ups below pass over it.
const HostModuleResources* ResourcesOf(HostInstance instance) {
  const auto* resources = static_cast<const HostModuleResources*>(instance);
  return resources != nullptr && resources->magic == HOST_RESOURCES_MAGIC ? resources : nullptr;
}

// Copies at most capacity - 1 units and then the terminator: "Hello" into a capacity of 4 gives
// "Hel" and returns 3. The capacity must be at least 1.
int CopyString(HostInstance instance, unsigned id, HostChar* buffer, int capacity) {
  const HostModuleResources* resources = ResourcesOf(instance);
  if (resources == nullptr) return 0;
  for (size_t i = 0; i < resources->stringCount; ++i) {
    if (resources->strings[i].id != id) continue;
    const HostChar* text = resources->strings[i].text;
    int length = 0;
    while (text[length] != 0 && length < capacity - 1) {
      buffer[length] = text[length];
      ++length;
    }
    buffer[length] = 0;
    return length;
  }
  return 0;
}

const void* FindBinary(HostInstance instance, const char* type, unsigned id, size_t* size) {
  const HostModuleResources* resources = ResourcesOf(instance);
  if (resources == nullptr) return nullptr;
  for (size_t i = 0; i < resources->binaryCount; ++i) {
    const HostBinaryResource& r = resources->binaries[i];
    if (r.id == id && std::strcmp(r.type, type) == 0) {
      if (size != nullptr) *size = r.size;
      return r.data;
    }
  }
  return nullptr;
}

#endif

}  // namespace

extern "C" {

HostModuleState* HOSTFW_CALL HostCurrentModuleState(void) { return &g_moduleState; }

int HOSTFW_CALL HostInitExtensionModule(HostExtensionModule* module, HostInstance instance) {
  if (module == nullptr || instance == nullptr) return 0;
  // Tested before the initialized check, so a requested failure also hits a module that is already
  // registered.
  if (g_failNextInit.exchange(false)) return 0;
  // A repeated call succeeds without change: the first instance and class lists stay.
  if (module->initialized) return 1;
  module->instance = instance;
  module->resourceInstance = instance;
  module->runtimeClasses = g_moduleState.runtimeClassesAtInit;
  module->classFactories = g_moduleState.classFactoriesAtInit;
  module->initialized = 1;
  return 1;
}

void* HOSTFW_CALL HostAllocate(size_t size) {
  if (g_failNextAllocation.exchange(false)) return nullptr;
  // malloc(0) may return null, which callers would take for a failed allocation, so one byte is
  // asked for instead.
  void* storage = std::malloc(size == 0 ? 1 : size);
  if (storage != nullptr) ++g_liveAllocations;
  return storage;
}

void* HOSTFW_CALL HostConstructResourceLink(void* storage, HostExtensionModule* module,
                                            int /*flags*/) {
  if (storage == nullptr || module == nullptr) return storage;
  auto* link = static_cast<ResourceLink*>(storage);
  link->magic = kLinkMagic;
  link->module = module;
  link->instance = module->resourceInstance;
  // The link is private until it joins the chain, so the lock is needed just from here.
  std::lock_guard<std::mutex> lock(g_chainMutex);
  link->next = g_chain;
  g_chain = link;
  return storage;
}

void HOSTFW_CALL HostTermExtensionModule(HostExtensionModule* module, int all) {
  if (module == nullptr || !module->initialized) return;
  {
    std::lock_guard<std::mutex> lock(g_chainMutex);
    // Points at the pointer that leads to the current link, so the head and an inner link are
    // removed by the same assignment.
    ResourceLink** at = &g_chain;
    while (*at != nullptr) {
      ResourceLink* link = *at;
      // With all nonzero, links of other modules go too when they share this module's resource
      // instance.
      const bool ours = link->module == module ||
                        (all != 0 && link->instance == module->resourceInstance);
      if (ours) {
        *at = link->next;
        link->magic = 0;
        // The link's next has already been read into the chain, so its storage can go now.
        Release(link);
      } else {
        at = &link->next;
      }
    }
  }
  module->initialized = 0;
}

int HOSTFW_CALL HostLoadString(unsigned id, HostChar* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // The caller gets an empty string even when no module has the id.
  buffer[0] = 0;
  std::lock_guard<std::mutex> lock(g_chainMutex);
  for (const ResourceLink* link = g_chain; link != nullptr; link = link->next) {
    const int length = CopyString(link->instance, id, buffer, capacity);
    // An empty string counts as not found, and the search goes on down the chain.
    if (length > 0) return length;
  }
  return 0;
}

const void* HOSTFW_CALL HostFindResource(const char* type, unsigned id, size_t* size) {
  if (type == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_chainMutex);
  for (const ResourceLink* link = g_chain; link != nullptr; link = link->next) {
    // The size is written just when the resource is found; after a null result it keeps its old
    // value.
    if (const void* data = FindBinary(link->instance, type, id, size)) return data;
  }
  return nullptr;
}

int HOSTFW_CALL HostResourceChainLength(void) {
  std::lock_guard<std::mutex> lock(g_chainMutex);
  int length = 0;
  for (const ResourceLink* link = g_chain; link != nullptr; link = link->next) ++length;
  return length;
}

#if defined(HOSTFRAMEWORK_TESTING)
void HOSTFW_CALL HostTestFailNextInit(int fail) { g_failNextInit = fail != 0; }
void HOSTFW_CALL HostTestFailNextAllocation(int fail) { g_failNextAllocation = fail != 0; }
long HOSTFW_CALL HostTestLiveAllocations(void) { return g_liveAllocations.load(); }
#endif

}  // extern "C"
