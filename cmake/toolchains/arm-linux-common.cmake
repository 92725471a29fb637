# What both ARM Linux toolchain files share; each sets QWS_TRIPLET first.
# Tests run under qemu-user: ctest puts the emulator before every test command.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER ${QWS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QWS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/usr/${QWS_TRIPLET})
# GCC's note that passing some std::vector iterators changed in GCC 7.1 concerns mixing
# objects built by compilers older than that; everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
