# 32-bit Windows with Debian's mingw-w64 (posix thread model), where WindSpeed is
# __stdcall; tests run under 32-bit wine (Debian's wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QWS_TRIPLET i686-w64-mingw32)
set(QWS_WINE /usr/lib/wine/wine)
# SSE arithmetic, never the x87 unit and its extended precision.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
