# A gauge module: the frame plus one gauge's sources and bitmaps.
#
# On Windows it is a 32-bit DLL named <name>.gau with the bitmaps and the
# version resource compiled in, no C++ runtime and no DLL beyond those every
# Windows install has. Natively it is a shared library <name>.so our host
# loads, with the bitmaps copied beside it into <name>.bitmaps/<id>.bmp.
function(add_gauge_module name)
  cmake_parse_arguments(PARSE_ARGV 1 GAUGE "" "RESOURCES" "SOURCES")
  set(sources ${GAUGE_SOURCES} $<TARGET_OBJECTS:gauge_frame>)
  file(GLOB bitmaps CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bitmaps/*.bmp")

  if(WIN32)
    add_library(${name} SHARED ${sources} ${GAUGE_RESOURCES})
    set_source_files_properties(${GAUGE_RESOURCES} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
    set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX ".gau"
      RUNTIME_OUTPUT_DIRECTORY "${GAUGE_DIST_DIR}")
    target_link_options(${name} PRIVATE
      -nostdlib -Wl,--entry,_DllMain@12 -Wl,--enable-auto-image-base -s)
    target_link_libraries(${name} PRIVATE kernel32 user32 msvcrt gcc)
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  else()
    add_library(${name} MODULE ${sources} $<TARGET_OBJECTS:gauge_platform>)
    set_target_properties(${name} PROPERTIES
      PREFIX "" SUFFIX ".so"
      LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/gauges")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/gauges/${name}.bitmaps"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${bitmaps} "${CMAKE_BINARY_DIR}/gauges/${name}.bitmaps/"
      VERBATIM)
  endif()
  target_link_libraries(${name} PRIVATE gauge_module_options)
endfunction()
