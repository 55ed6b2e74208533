# The Windows deliverables, byte for byte the same from the same sources
# wherever and whenever they are built (tests/release_reproducible.sh builds
# twice and compares):
# - no link time in the PE header, which would differ at every build;
# - no build folder in the files: the compiler writes source paths into
#   __FILE__ (assertions, ours and the disassembler's) and into the symbol
#   table's file entries, so the source and build folders are mapped to
#   fixed names. The build folder last: it may lie inside the source folder,
#   and of the maps that match a path the last given is applied.
# Set before any target is made, so that everything compiled below, the
# disassembler's sources included, is built this way. The native builds keep
# their real paths, which debuggers and sanitizer reports want.
if(WIN32)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/gauges/source"
                      "-ffile-prefix-map=${CMAKE_BINARY_DIR}=/gauges/build")
  add_link_options("LINKER:--no-insert-timestamp")
endif()
