# Writes OUT, a C++ file holding the bytes of every file in FILES (a
# ';'-separated list, given with '|' in its place) as the built-in pages.
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(table "")
set(i 0)
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kFile${i}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kFile${i}), ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from sim/authority/pages/ by embed_pages.cmake.
#include \"sim/authority/pages.h\"

namespace authority {
namespace {
${arrays}
const PageFile kFiles[] = {
${table}};
}  // namespace

const PageFile* FindPageFile(std::string_view name) {
  for (const PageFile& f : kFiles)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace authority
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
