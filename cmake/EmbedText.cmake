# cmake -DIN=file -DOUT=file.cpp -DSYMBOL=kName -P EmbedText.cmake
# Writes a source file defining `const char vv::SYMBOL[]` (the file's bytes
# and a NUL) and `const size_t vv::SYMBOL##Size` (without the NUL), so that
# text kept in the repository as its own file is compiled into the program.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT}
  "// Generated from ${IN}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace vv {\n"
  "extern const char ${SYMBOL}[];\n"
  "extern const size_t ${SYMBOL}Size;\n"
  "const char ${SYMBOL}[] = {\n  ${bytes}'\\0'};\n"
  "const size_t ${SYMBOL}Size = ${size};\n"
  "}  // namespace vv\n")
