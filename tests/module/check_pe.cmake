# The PE file's own tables: the export directory names the module QUELVARWINDSPEED.dll and
# holds WindSpeed alone at ordinal 1, undecorated; the framework's five operations are
# imported from hostframework.dll by ordinal; nothing but system DLLs and hostframework.dll
# is needed.
include(${CMAKE_CURRENT_LIST_DIR}/../pe_tables.cmake)
if(NOT pe MATCHES "\nName[ \t]+[0-9a-f]+ QUELVARWINDSPEED\\.dll\n")
  string(APPEND failed "export directory does not name QUELVARWINDSPEED.dll\n")
endif()
qws_pe_exported_names(exported)
if(NOT exported STREQUAL "WindSpeed")
  string(APPEND failed "exports are not WindSpeed alone: ${exported}\n")
endif()
if(NOT pe MATCHES "\\+base\\[ *1\\]")
  string(APPEND failed "WindSpeed is not at ordinal 1\n")
endif()
string(REGEX MATCH "DLL Name: hostframework\\.dll\n[^\n]*\n([^\n]+\n)+" imports "${pe}")
foreach(ordinal 644 655 315 88 699)
  math(EXPR hex "${ordinal}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex "${hex}")
  # objdump prints the ordinal in hexadecimal for PE32+ and in decimal for PE32.
  if(NOT imports MATCHES "([ \t]0*${hex}|[ \t]${ordinal}) +<none>")
    string(APPEND failed "ordinal ${ordinal} is not imported by ordinal from hostframework.dll\n")
  endif()
endforeach()
qws_pe_check_dlls("^(kernel32|msvcrt|hostframework|user32|advapi32|ntdll)\\.dll$")
if(failed)
  message(FATAL_ERROR "${DLL}:\n${failed}")
endif()
