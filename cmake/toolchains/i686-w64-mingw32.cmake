# 32-bit Windows with Debian's mingw-w64 (posix thread model), where WindSpeed is
# __stdcall; tests run under 32-bit wine (Debian's wine32:i386).
# ctest puts wine before every test command; run wineserver and wineboot before ctest so
# that wine's services do not hold the tests' output open (scripts/test-all does).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QWS_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QWS_TRIPLET}-windres)
# SSE arithmetic, never the x87 unit and its extended precision.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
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
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
