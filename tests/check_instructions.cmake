# A library's code must hold each of WANTED, a list of regular expressions for a line of its
# disassembly (the mnemonic and its operands): instructions it is slow or wrong without,
# which nothing else would notice (the results are the same bits either way).
execute_process(COMMAND ${OBJDUMP} -d ${LIBRARY} OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR code STREQUAL "")
  message(FATAL_ERROR "${OBJDUMP} could not disassemble ${LIBRARY}")
endif()
foreach(wanted IN LISTS WANTED)
  string(REGEX MATCH "\t${wanted}" found "${code}")
  if(NOT found)
    message(FATAL_ERROR "no instruction matching '${wanted}' in ${LIBRARY}")
  endif()
  message(STATUS "found: ${found}")
endforeach()
