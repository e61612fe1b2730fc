# Writes a C++ source defining one function that gives the bytes of FILE,
# for a text built into the program. Run at build time:
#   cmake -DFILE=<file> -DOUT=<file.cpp> -DHEADER=<include> -DNAMESPACE=<ns> -DFUNCTION=<name>
#         -P embed_text.cmake
file(READ ${FILE} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name ${FILE} NAME)
set(source "// Generated from ${name} at build time; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
const char kBytes[] = {${bytes}0};
}  // namespace

std::string_view ${FUNCTION}() { return std::string_view(kBytes, ${size}); }

}  // namespace ${NAMESPACE}
")
file(WRITE ${OUT} "${source}")
