# The command binds the library's public headers (include/) only: every file of
# tools/windspeed but those still listed in STILL (names separated by "|", to shrink as they
# are ported) fails the test when it includes a header of a folder of src/.
# cmake -DROOT=... -DSTILL=... -P check_public_includes.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
string(REPLACE "|" ";" STILL "${STILL}")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/src ${ROOT}/src/*)
file(GLOB sources RELATIVE ${ROOT}/tools/windspeed ${ROOT}/tools/windspeed/*.cpp
     ${ROOT}/tools/windspeed/*.h)
set(bad "")
foreach(name IN LISTS sources)
  if(name IN_LIST STILL)
    continue()
  endif()
  file(STRINGS ${ROOT}/tools/windspeed/${name} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    string(REGEX REPLACE "/.*" "" folder "${header}")
    if(NOT folder STREQUAL header AND folder IN_LIST folders)
      string(APPEND bad "  ${name}: ${header}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "tools/windspeed includes headers of src/ (bind include/ instead):\n${bad}")
endif()
