/*
 * The test build of the host framework stand-in: hooks that make it fail on purpose and
 * count what it holds. Only the test build has them (hostframework_testing, which tests
 * load in place of the installed library); they are not installed.
 */
#ifndef HOSTFRAMEWORK_TESTING_H
#define HOSTFRAMEWORK_TESTING_H

#include "hostframework/hostframework.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Make the next extension-module initialisation, or the next allocation, fail; and count
 * the framework storage still allocated. */
HOSTFW_API void HOSTFW_CALL HostTestFailNextInit(int fail);
HOSTFW_API void HOSTFW_CALL HostTestFailNextAllocation(int fail);
HOSTFW_API long HOSTFW_CALL HostTestLiveAllocations(void);

#ifdef __cplusplus
}
#endif

#endif /* HOSTFRAMEWORK_TESTING_H */
