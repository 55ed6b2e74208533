// The bytes of the face compiled into every program of ours (font/), put
// there by the build.
#pragma once

#include <cstddef>

namespace draw {

extern const unsigned char BUILTIN_FACE[];
extern const std::size_t BUILTIN_FACE_SIZE;

}  // namespace draw
