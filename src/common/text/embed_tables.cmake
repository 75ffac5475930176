# Turns files into a C++ source with a table of {name, bytes, size} rows ending with an empty
# row: cmake -DSYMBOL=... -DOUTPUT=... -DLIST=file-of-paths -P embed_tables.cmake
# One path a line, read whole: file(STRINGS) keeps only runs of ASCII text, which splits a
# checkout path holding a non-ASCII letter.
file(READ "${LIST}" listed)
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" FILES "${listed}")
set(arrays "")
set(rows "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const uint8_t ${SYMBOL}_${index}[] = {${bytes}0};\n")
  string(APPEND rows "    {\"${name}\", ${SYMBOL}_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from the tree's table files.\n#include \"dvh_tr.h\"\n\nnamespace {\n${arrays}}\n\n"
  "extern \"C\" const dvh_asset_file_t ${SYMBOL}[] = {\n${rows}    {nullptr, nullptr, 0}};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
