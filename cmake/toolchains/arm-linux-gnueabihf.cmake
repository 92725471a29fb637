# ARM Linux with hardware floating point (armv7, VFPv4 with NEON, hard-float ABI).
# VFPv4 has fused multiply-add; the project's flags forbid contraction, and a test checks
# that the library contains no vfma or vfms.
set(QWS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard")
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-common.cmake)
