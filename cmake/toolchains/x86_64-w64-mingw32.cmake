# 64-bit Windows with Debian's mingw-w64 (posix thread model); tests run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QWS_TRIPLET x86_64-w64-mingw32)
set(QWS_WINE /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
