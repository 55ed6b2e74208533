// The codecs are compiled here and nowhere else in the host, static and without
// their own file handling: the host reads and writes the files itself. Being
// static they are compiled with this file's options; the pragma keeps one
// warning that the optimiser raises inside the encoder out of ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <fstream>
#include <limits>

#include "host/error.h"
#include "host/render/files.h"
#include "host/render/png.h"

namespace gaugehost::render {

namespace {

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> encode_png(const Image& image) {
  std::vector<uint8_t> out;
  if (image.width <= 0 || image.height <= 0) throw HostError("cannot write a picture with no pixels");
  if (!stbi_write_png_to_func(append, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4))
    throw HostError("the picture could not be encoded as PNG");
  return out;
}

Image decode_png(std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw HostError("PNG too large");
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (pixels == nullptr)
    throw HostError(std::string("not a PNG the host can read: ") + stbi_failure_reason());
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  return image;
}

void write_png(const Image& image, const std::string& path) {
  const std::vector<uint8_t> bytes = encode_png(image);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw HostError(path + ": cannot be written");
}

Image read_png(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError(path + ": cannot be read");
  try {
    return decode_png(*bytes);
  } catch (const HostError& error) {
    throw HostError(path + ": " + error.what());
  }
}

}  // namespace gaugehost::render
