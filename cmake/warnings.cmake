# Warnings on, and errors, in our own code only.
add_library(gauge_warnings INTERFACE)
target_compile_options(gauge_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wsign-conversion
  -Wcast-align -Wnon-virtual-dtor -Wold-style-cast -Wnull-dereference
  # Records leave their host work space to designated-initializer zeroing.
  -Wno-missing-field-initializers)
