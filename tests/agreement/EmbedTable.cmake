# Writes a table into a C++ source as one string named NAME (kAgreementTable by default).
if(NOT NAME)
  set(NAME kAgreementTable)
endif()
file(READ ${TABLE} content)
file(WRITE ${OUT} "extern const char ${NAME}[];\nconst char ${NAME}[] = R\"qwstable(${content})qwstable\";\n")
