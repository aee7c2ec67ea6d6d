# Script mode: turns IN into a C++ source defining SYMBOL as a std::string_view over its bytes.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\n"
  "namespace { const unsigned char data[] = {\n${bytes}0x00};\n}\n"
  "extern const std::string_view ${SYMBOL}(reinterpret_cast<const char*>(data), ${size});\n")
