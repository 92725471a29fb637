# ARM Linux with software floating point (armv5te, soft-float ABI): every float
# operation goes through the software IEEE routines, as on the devices the library was
# made for.
# Tests run under qemu-user: ctest puts the emulator before every test command.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QWS_TRIPLET arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${QWS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QWS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/usr/${QWS_TRIPLET})
