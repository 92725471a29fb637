# A library's code must hold no fused multiply-add: each product is rounded on its own.
# FUSED and PLAIN are regular expressions for the start of an instruction (the mnemonic and
# what may follow it): the fused multiply-adds, and the separate multiplies, adds and
# subtracts of the architecture, which must be found.
execute_process(COMMAND ${OBJDUMP} -d ${LIBRARY} OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR code STREQUAL "")
  message(FATAL_ERROR "${OBJDUMP} could not disassemble ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*\t(${FUSED})[^\n]*" fused "${code}")
if(fused)
  string(REPLACE ";" "\n" fused "${fused}")
  message(FATAL_ERROR "fused multiply-add in ${LIBRARY}:\n${fused}")
endif()
string(REGEX MATCHALL "\t(${PLAIN})" plain "${code}")
list(LENGTH plain count)
if(count EQUAL 0)
  message(FATAL_ERROR "no floating-point arithmetic found in ${LIBRARY}: is it built for hardware floating point?")
endif()
message(STATUS "${count} separate multiplies, adds and subtracts; no fused multiply-add")
