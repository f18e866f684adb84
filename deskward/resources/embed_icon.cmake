# Writes the bytes of INPUT as the C++ array ProgramIconData into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from programicon.ico; do not edit.\n"
                     "extern const unsigned char ProgramIconData[] = {${bytes}};\n"
                     "extern const unsigned ProgramIconSize = ${size};\n")
