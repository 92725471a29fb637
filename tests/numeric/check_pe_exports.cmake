# The numeric library's PE tables: the export directory names QuelvarWind.dll and holds the
# names in EXPECTED, undecorated (the C calling convention), and nothing else; it needs
# only system DLLs.
include(${CMAKE_CURRENT_LIST_DIR}/../pe_tables.cmake)
if(NOT pe MATCHES "\nName[ \t]+[0-9a-f]+ QuelvarWind\\.dll\n")
  string(APPEND failed "export directory does not name QuelvarWind.dll\n")
endif()
qws_pe_exported_names(exported)
list(SORT exported)
list(SORT EXPECTED)
if(NOT exported STREQUAL EXPECTED)
  string(APPEND failed "exports are ${exported}, expected ${EXPECTED}\n")
endif()
qws_pe_check_dlls("^(kernel32|msvcrt|ntdll)\\.dll$")
if(failed)
  message(FATAL_ERROR "${DLL}:\n${failed}")
endif()
