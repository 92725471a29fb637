# The pipeline's example in a page of the docs (the C block that includes HEADER), written
# to OUT to be built and run as it is.
file(READ ${PAGE} page)
string(FIND "${page}" "```c\n#include <${HEADER}>" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no C example including ${HEADER}")
endif()
math(EXPR start "${start} + 5")
string(SUBSTRING "${page}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
string(SUBSTRING "${rest}" 0 ${end} code)
file(WRITE ${OUT} "${code}\n")
