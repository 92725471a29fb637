# What the PE checks share: the tables objdump prints of a DLL, and checks on them that
# append to `failed`.
#   include(pe_tables.cmake) with OBJDUMP and DLL set; then pe holds objdump -p's output.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE pe RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
set(failed "")

# The names in the export name table, in its order.
function(qws_pe_exported_names out)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${pe}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
  set(exported "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND exported "${name}")
  endforeach()
  set(${out} "${exported}" PARENT_SCOPE)
endfunction()

# Every DLL imported must match the regular expression allowed (lower case).
function(qws_pe_check_dlls allowed)
  string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${pe}")
  foreach(dll IN LISTS dlls)
    string(REPLACE "DLL Name: " "" dll "${dll}")
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "${allowed}")
      string(APPEND failed "depends on ${dll}\n")
    endif()
  endforeach()
  set(failed "${failed}" PARENT_SCOPE)
endfunction()
