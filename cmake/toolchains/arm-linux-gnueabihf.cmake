# ARM Linux with hardware floating point (armv7, VFPv4 with NEON, hard-float ABI).
# VFPv4 has fused multiply-add; the project's flags forbid contraction, and a test checks
# that the solver contains no vfma or vfms.
# Tests run under qemu-user: ctest puts the emulator before every test command.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QWS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${QWS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QWS_TRIPLET}-g++)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-a7 -mfpu=neon-vfpv4 -mfloat-abi=hard")
set(CMAKE_FIND_ROOT_PATH /usr/${QWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/usr/${QWS_TRIPLET})
