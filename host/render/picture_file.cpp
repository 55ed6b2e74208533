/*
 * Moves pictures between memory and PNG files, turning the drawing library's errors into
 * HostErrors that begin with the path.
 */
#include "host/render/picture_file.h"

#include <fstream>
#include <vector>

#include "draw/error.h"
#include "draw/png.h"
#include "host/base/error.h"
#include "host/base/files.h"

namespace gaugehost::render {

void write_png(const Image& image, const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    // Encoding comes before the file is opened, so a picture that cannot be encoded does not
    // truncate an existing file.
    bytes = draw::encode_png(image);
  } catch (const draw::DrawError& error) {
    throw HostError(path + ": " + error.what());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is buffered, so the check below also catches a write that fails only
  // then.
  out.close();
  if (!out) throw HostError(path + ": cannot be written");
}

Image read_png(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError(path + ": cannot be read");
  try {
    return draw::decode_png(*bytes);
  } catch (const draw::DrawError& error) {
    throw HostError(path + ": " + error.what());
  }
}

}  // namespace gaugehost::render
