# Writes the agreement table into a C++ source as one string.
file(READ ${TABLE} content)
file(WRITE ${OUT} "extern const char kAgreementTable[];\nconst char kAgreementTable[] = R\"qwstable(${content})qwstable\";\n")
