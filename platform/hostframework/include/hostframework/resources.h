/*
 * How a module carries its resources where the system has no resource section: one table
 * that the module's instance handle points to.
 */
#ifndef HOSTFRAMEWORK_RESOURCES_H
#define HOSTFRAMEWORK_RESOURCES_H

#include <stddef.h>

#include "hostframework/hostframework.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_RESOURCES_MAGIC 0x52534D48u /* "HMSR" */

typedef struct HostStringResource {
  unsigned id;
  const HostChar* text; /* NUL-terminated */
} HostStringResource;

typedef struct HostBinaryResource {
  const char* type; /* "TYPELIB", ... */
  unsigned id;
  const unsigned char* data;
  size_t size;
} HostBinaryResource;

typedef struct HostVersionString {
  const char* key;
  const char* value;
} HostVersionString;

typedef struct HostVersionRecord {
  unsigned short fileVersion[4];
  unsigned short productVersion[4];
  unsigned fileOS, fileType, fileFlagsMask, fileFlags;
  const char* block; /* "040904B0" */
  const HostVersionString* strings;
  size_t stringCount;
  unsigned short translationLanguage, translationCodePage;
} HostVersionRecord;

typedef struct HostModuleResources {
  unsigned magic; /* HOST_RESOURCES_MAGIC */
  unsigned short language;
  const HostStringResource* strings;
  size_t stringCount;
  const HostBinaryResource* binaries;
  size_t binaryCount;
  const HostVersionRecord* version;
} HostModuleResources;

#ifdef __cplusplus
}
#endif

#endif /* HOSTFRAMEWORK_RESOURCES_H */
