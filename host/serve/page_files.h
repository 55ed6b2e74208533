// The page's files, built into the program from host/serve/page, so that the
// page the tool serves is the one it was built with.
#pragma once

#include <cstddef>
#include <vector>

namespace gaugehost::serve {

struct PageFile {
  const char* route;  // "/", "/app.js"
  const char* type;   // its media type
  const unsigned char* bytes;
  size_t size;
};

const std::vector<PageFile>& page_files();

}  // namespace gaugehost::serve
