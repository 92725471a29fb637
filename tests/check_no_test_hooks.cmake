# The host framework stand-in that is installed has none of the test build's hooks.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
if(symbols MATCHES "HostTest[A-Za-z]*")
  message(FATAL_ERROR "${LIBRARY} exports ${CMAKE_MATCH_0}, a hook of the test build")
endif()
