/*
 * Chooses the face for strings and labels once per process and keeps either the face or the reason
 * it could not be had. string_font reads the environment at its first call only, through
 * load_from_environment, so a later change of the variable has no effect.
 */
#include "host/render/string_font.h"

#include <cstdlib>
#include <vector>

#include "draw/error.h"
#include "host/base/error.h"
#include "host/base/files.h"

namespace gaugehost::render {

std::shared_ptr<const draw::Font> load_string_font(const std::optional<std::string>& override_path) {
  // The built-in face lives as long as the program: shared without an owner.
  if (!override_path || override_path->empty()) return {std::shared_ptr<void>(), &draw::Font::builtin()};
  const std::string& path = *override_path;
  std::optional<std::vector<uint8_t>> bytes = read_file(path);
  if (!bytes) throw HostError("GAUGEHOST_FONT names " + path + ", which cannot be read");
  try {
    return std::make_shared<const draw::Font>(std::move(*bytes));
  } catch (const draw::DrawError& error) {
    throw HostError("GAUGEHOST_FONT names " + path + ": " + error.what());
  }
}

namespace {

struct Loaded {
  std::shared_ptr<const draw::Font> font;
  std::string failure;
};

Loaded load_from_environment() {
  Loaded loaded;
  try {
    const char* chosen = std::getenv("GAUGEHOST_FONT");
    loaded.font = load_string_font(chosen ? std::optional<std::string>(chosen) : std::nullopt);
  } catch (const HostError& error) {
    // The failure is kept as text instead of thrown on: a static whose initialiser throws is
    // initialised again at the next call, which would read the file each time.
    loaded.failure = error.what();
  }
  return loaded;
}

}  // namespace

const draw::Font& string_font() {
  static const Loaded loaded = load_from_environment();
  if (!loaded.font) throw HostError(loaded.failure);
  return *loaded.font;
}

}  // namespace gaugehost::render
