// The worker: `gaugehost serve --worker MODULE`, the process that holds one
// module for the server, so that a module that crashes or hangs takes only
// its worker down. It reads one request a line on its channel from the server
// (worker_channel.h) and answers each on it:
//
//   start              installs and initialises the gauge
//   set TOKEN BITS     a host variable as a double (BITS: 16 hex digits)
//   seti TOKEN N       a whole-number host variable
//   click X Y          a click at a background pixel
//   frame              an update and a drawing: the picture and what changed
//   info               the module, its gauge and its mouse areas
//   trace              the latest calls between host and module, as text
//
// Every answer is "ok JSON_BYTES DATA_BYTES\n" (or "fail ...") followed by
// that many bytes of JSON and of data (a frame's RGBA pixels). The first
// answer comes unasked, once the module is loaded.
#pragma once

#include <string>

namespace gaugehost::serve {

// Runs until the server closes the channel named by `channel` (the value of
// --channel); the exit status is the command's.
int run_worker(const std::string& module_path, const std::string& channel);

}  // namespace gaugehost::serve
