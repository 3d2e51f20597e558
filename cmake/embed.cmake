# embed_file(<input> <output.cpp> <symbol>): writes a C++ source defining
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# with the bytes of <input>, so the program carries the file with no run-time read.
function(embed_file input output symbol)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  file(WRITE "${output}.tmp"
    "// Generated from ${input}; do not edit.\n#include <cstddef>\n"
    "extern const unsigned char ${symbol}[];\nextern const std::size_t ${symbol}_size;\n"
    "const unsigned char ${symbol}[] = {\n${bytes}0x00};\nconst std::size_t ${symbol}_size = ${size};\n")
  file(COPY_FILE "${output}.tmp" "${output}" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.tmp")
endfunction()
