#include "host/base/files.h"

#include <fstream>

namespace gaugehost {

std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // In blocks, not character by character: the host reads every module whole
  // each time it loads one.
  std::vector<uint8_t> bytes;
  char block[1 << 16];
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    bytes.insert(bytes.end(), block, block + file.gcount());
    if (file.eof()) break;
  }
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace gaugehost
