# Turns the built-in catalogue document into a C++ source (run with cmake -P):
#   -DDOCUMENT=<builtin_catalog.json> -DOUT=<file.cpp>
# The bytes go in as they are (UTF-8 included); the array ends in one NUL that the view leaves out.
file(READ "${DOCUMENT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
file(WRITE "${OUT}.tmp" "// Generated from builtin_catalog.json by embed_catalog.cmake: do not edit.
#include \"profile_catalog/catalog.h\"

namespace quorvex::profile_catalog {
namespace {
constexpr unsigned char document[] = {${hex}0x00};
}  // namespace

std::string_view builtin_catalog_text() { return {reinterpret_cast<const char*>(document), sizeof document - 1}; }

}  // namespace quorvex::profile_catalog
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
