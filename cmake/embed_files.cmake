# Writes a C++ source holding every file under ROOT as a byte array, for the
# web server's built-in files. Run at build time:
#   cmake -DROOT=<folder> -DOUT=<file.cpp> -P embed_files.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${ROOT} ${ROOT}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(relative IN LISTS files)
  file(READ ${ROOT}/${relative} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}0};\n")
  # Names go into a C++ string literal.
  string(REPLACE "\\" "\\\\" name "/${relative}")
  string(REPLACE "\"" "\\\"" name "${name}")
  string(APPEND entries "    {\"${name}\", file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(source "// Generated from the public folder at build time; do not edit.
#include \"web/static_files.h\"

namespace wren::quarry::web {
namespace {
${arrays}}  // namespace

const EmbeddedFile kEmbeddedFiles[] = {
${entries}    {nullptr, nullptr, 0},
};
const size_t kEmbeddedFileCount = ${index};

}  // namespace wren::quarry::web
")
file(WRITE ${OUT} "${source}")
