// The panel's state as the page reads it: its modules, its windows laid
// out, the host variables it offers, and the head of each picture the
// stream sends. Written from what the panel holds, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "draw/canvas.h"
#include "host/serve/module_view.h"
#include "host/serve/panel_plan.h"

namespace gaugehost::serve {

// A module file's name without its folder, as the page shows it.
std::string file_name(const std::string& path);

std::string modules_json(const std::vector<ModuleView>& views);
// Each window with its size and its boxes where the gauges now go.
std::string windows_json(const std::vector<LiveWindow>& windows, const std::vector<ModuleView>& views);
// Each host variable any live module reads, with the modules that read it
// and the value held.
std::string controls_json(const std::vector<ModuleView>& views, const std::map<uint32_t, double>& values);
// The head of a picture on the stream: the module's, with the box of it sent.
std::string picture_head_json(size_t module, const ModuleView& view, const draw::Box& sent);

}  // namespace gaugehost::serve
