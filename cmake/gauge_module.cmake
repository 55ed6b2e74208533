# A gauge module: the frame plus one gauge's sources and bitmaps.
#
# On Windows it is a 32-bit DLL named <name>.gau with the bitmaps and the
# version resource compiled in, no C++ runtime and no DLL beyond those every
# Windows install has. Natively it is a shared library <name>.so our host
# loads, with the bitmaps copied beside it into <name>.bitmaps/<id>.bmp.
#
# PARTS are the sources that stand alone (computations, formatting); they also
# go into an object library <name>_parts that the tests link directly.
function(add_gauge_module name)
  cmake_parse_arguments(PARSE_ARGV 1 GAUGE "" "RESOURCES;BITMAP_DIR;OUTPUT_DIRECTORY" "SOURCES;PARTS")
  if(NOT GAUGE_BITMAP_DIR)
    set(GAUGE_BITMAP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/bitmaps")
  endif()
  if(NOT GAUGE_OUTPUT_DIRECTORY AND WIN32)
    set(GAUGE_OUTPUT_DIRECTORY "${GAUGE_DIST_DIR}")
  elseif(NOT GAUGE_OUTPUT_DIRECTORY)
    set(GAUGE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/gauges")
  endif()
  set(sources ${GAUGE_SOURCES} $<TARGET_OBJECTS:gauge_frame>)
  if(GAUGE_PARTS)
    add_library(${name}_parts OBJECT ${GAUGE_PARTS})
    target_link_libraries(${name}_parts PRIVATE gauge_module_options)
    list(APPEND sources $<TARGET_OBJECTS:${name}_parts>)
  endif()
  file(GLOB bitmaps CONFIGURE_DEPENDS "${GAUGE_BITMAP_DIR}/*.bmp")

  if(WIN32)
    add_library(${name} SHARED ${sources} ${GAUGE_RESOURCES})
    set_source_files_properties(${GAUGE_RESOURCES} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
    set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX ".gau"
      RUNTIME_OUTPUT_DIRECTORY "${GAUGE_OUTPUT_DIRECTORY}")
    # A base address of its own, so that the modules a panel loads together
    # seldom need relocating, chosen from the module's name as the linker's
    # automatic base would be, but from the name alone: the linker hashes
    # the output path, which would make the file differ with the folder it
    # is built in.
    string(MD5 name_hash "${name}.gau")
    string(SUBSTRING "${name_hash}" 0 3 name_bits)
    math(EXPR image_base "0x61300000 + ((0x${name_bits} & 0x3FF) << 18)" OUTPUT_FORMAT HEXADECIMAL)
    target_link_options(${name} PRIVATE
      -nostdlib -Wl,--entry,_DllMain@12 "-Wl,--image-base,${image_base}" -s)
    target_link_libraries(${name} PRIVATE kernel32 user32 msvcrt gcc)
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${GAUGE_BITMAP_DIR}/..")
  else()
    add_library(${name} MODULE ${sources} $<TARGET_OBJECTS:gauge_platform>)
    set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY "${GAUGE_OUTPUT_DIRECTORY}")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "${GAUGE_OUTPUT_DIRECTORY}/${name}.bitmaps"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${bitmaps} "${GAUGE_OUTPUT_DIRECTORY}/${name}.bitmaps/"
      VERBATIM)
  endif()
  target_link_libraries(${name} PRIVATE gauge_module_options)
endfunction()
