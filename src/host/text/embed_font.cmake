# Turns a font file into a C++ source with its bytes: cmake -DINPUT=... -DOUTPUT=... -P embed_font.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${INPUT}.\n#include <stddef.h>\n#include <stdint.h>\n"
  "extern \"C\" const uint8_t lx_font_data[] = {\n${bytes}\n};\n"
  "extern \"C\" const size_t lx_font_size = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
