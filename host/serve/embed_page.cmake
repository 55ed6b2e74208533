# Writes the page's files as C++ arrays into OUTPUT (cmake -P), so that the
# page is compiled into the program by any compiler, native or cross.
# FILES: "route|media type|path" entries, separated by ';' (passed as '^').
string(REPLACE "^" ";" entries "${FILES}")
set(arrays "")
set(table "")
set(n 0)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 route)
  list(GET parts 1 type)
  list(GET parts 2 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char FILE_${n}[] = {\n${bytes}\n};\n")
  string(APPEND table "      {\"${route}\", \"${type}\", FILE_${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Made from host/serve/page by embed_page.cmake; not to be edited.\n"
  "#include \"host/serve/page_files.h\"\n\n"
  "namespace gaugehost::serve {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
  "const std::vector<PageFile>& page_files() {\n"
  "  static const std::vector<PageFile> files{\n${table}  };\n  return files;\n}\n\n"
  "}  // namespace gaugehost::serve\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
