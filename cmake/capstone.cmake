# The x86 disassembler `gaugehost check` reads a module's code with, built
# from source as a static library in every build: the native build and the
# Windows build then decode with the same tables and find the same things.
# The sources are taken from Debian's source package by
# tools/fetch-capstone.sh into the build tree when they are not there yet.
#
# Provides gauge_capstone: link it to get the library and its headers, which
# are included as system headers (third-party: its warnings are not ours, and
# our warnings-as-errors never reach its own sources).
if(TARGET gauge_capstone)
  return()
endif()

set(GAUGE_CAPSTONE_DIR "${PROJECT_SOURCE_DIR}/build/third_party/capstone"
    CACHE PATH "Folder holding the disassembler's sources (its CMakeLists.txt)")
include("${CMAKE_CURRENT_LIST_DIR}/third_party.cmake")
gauge_fetch_source("${GAUGE_CAPSTONE_DIR}" CMakeLists.txt fetch-capstone.sh)

# x86 alone, one static library, Intel syntax alone, the full instruction
# tables (not the reduced or diet ones: the scan must name what it finds).
# Forced into the cache: its old minimum version makes option() drop plain
# variables.
set(CAPSTONE_ARCHITECTURE_DEFAULT OFF CACHE BOOL "" FORCE)
set(CAPSTONE_X86_SUPPORT ON CACHE BOOL "" FORCE)
set(CAPSTONE_X86_REDUCE OFF CACHE BOOL "" FORCE)
set(CAPSTONE_X86_ATT_DISABLE ON CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_DIET OFF CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_STATIC ON CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_SHARED OFF CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(CAPSTONE_BUILD_CSTOOL OFF CACHE BOOL "" FORCE)
set(CAPSTONE_USE_DEFAULT_ALLOC ON CACHE BOOL "" FORCE)
# Its build file asks for the policies of a far older CMake, which CMake
# warns of as deprecated: true, and not ours to change.
set(gauge_warn_deprecated "${CMAKE_WARN_DEPRECATED}")
set(CMAKE_WARN_DEPRECATED OFF)
add_subdirectory("${GAUGE_CAPSTONE_DIR}" "${CMAKE_BINARY_DIR}/third_party/capstone" EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_WARN_DEPRECATED "${gauge_warn_deprecated}")

add_library(gauge_capstone INTERFACE)
target_link_libraries(gauge_capstone INTERFACE capstone-static)
target_include_directories(gauge_capstone SYSTEM INTERFACE "${GAUGE_CAPSTONE_DIR}/include")
