# Writes the bytes of INPUT as a C++ array into OUTPUT (cmake -P), so that the
# face is compiled into the programs by any compiler, native or cross.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 32 bytes: 32 * 5 characters.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made from ${INPUT} by embed_face.cmake; not to be edited.\n"
  "#include \"draw/builtin_face.h\"\n\n"
  "namespace draw {\n\n"
  "const unsigned char BUILTIN_FACE[] = {\n${bytes}\n};\n"
  "const std::size_t BUILTIN_FACE_SIZE = ${size};\n\n"
  "}  // namespace draw\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
