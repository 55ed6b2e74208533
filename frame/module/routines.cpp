// The seven gauge routines: each forwards to the host's element-list service
// with the root element; install and kill also put up and take down the mouse
// list. What differs between gauges comes from their records.
#include "frame/module/module.h"

namespace {
ELEMENT_HEADER* root() { return *gauge_header.root; }
}  // namespace

void GAUGE_CALL gauge_query() { panels()->element_list_query(root()); }

void GAUGE_CALL gauge_install(RESOURCE_HANDLE resources) {
  ELEMENT_HEADER* background = root();
  panels()->element_list_install(background, resources);
  // The host has just loaded the background; its size is the mouse list's.
  LOADED_IMAGE* image = reinterpret_cast<ELEMENT_STATIC_IMAGE*>(background)->loaded_image;
  if (gauge_frame.install_lookup != nullptr) panels()->lookup_var(gauge_frame.install_lookup);
  if (gauge_frame.mouse_list != nullptr) {
    panels()->mouse_list_install(gauge_frame.mouse_list, &gauge_header, &image->size);
    panels()->mouse_list_register(gauge_frame.mouse_list, &gauge_header);
  }
}

void GAUGE_CALL gauge_initialize() {
  panels()->element_list_initialize(root());
  if (gauge_frame.initialize_var != nullptr) panels()->initialize_var(gauge_frame.initialize_var);
}

void GAUGE_CALL gauge_update() { panels()->element_list_update(root()); }

void GAUGE_CALL gauge_generate(UINT32 phase) { panels()->element_list_generate(root(), phase); }

void GAUGE_CALL gauge_draw() { panels()->element_list_plot(root()); }

void GAUGE_CALL gauge_kill() {
  if (gauge_frame.mouse_list != nullptr)
    panels()->mouse_list_unregister(gauge_frame.mouse_list, &gauge_header);
  panels()->element_list_kill(root());
}
