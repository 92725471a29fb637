# What both Windows toolchain files share; each sets QWS_TRIPLET and QWS_WINE first.
# ctest puts wine before every test command; run wineserver and wineboot before ctest so
# that wine's services do not hold the tests' output open (scripts/test-all does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QWS_TRIPLET}-windres)
# libgcc, libstdc++ and winpthread linked in: the DLL needs only system DLLs and
# hostframework.dll, and programs run without libwinpthread-1.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_ROOT_PATH /usr/${QWS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QWS_WINE})
