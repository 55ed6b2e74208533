// The face the host draws strings and labels in: the one built into the
// program, or the TrueType file a user names in GAUGEHOST_FONT.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "draw/font.h"

namespace gaugehost::render {

// The face for `override_path` (GAUGEHOST_FONT's value): the built-in face
// when there is none or it is empty, else the file it names; a HostError
// naming the file when it cannot be read or holds no face.
std::shared_ptr<const draw::Font> load_string_font(const std::optional<std::string>& override_path);

// load_string_font for this process's GAUGEHOST_FONT, loaded once; every
// later call repeats a failure.
const draw::Font& string_font();

}  // namespace gaugehost::render
