// Every bound the live panel puts on what a worker may answer, what a page's
// request may carry and what the panel holds for the page, in one place. The
// bounds on modules, files and arguments are the host's own (base/limits.h).
#pragma once

#include <chrono>
#include <cstddef>

#include "host/base/limits.h"

namespace gaugehost::serve {

// Bounds on what a worker may answer: a gauge of up to 16 M pixels.
constexpr size_t MAX_REPLY_JSON = 4u << 20;
constexpr size_t MAX_REPLY_DATA = 64u << 20;
constexpr long long MAX_PICTURE_SIDE = limits::MAX_PICTURE_SIDE;
constexpr long long MAX_PICTURE_PIXELS = limits::MAX_PICTURE_PIXELS;
constexpr size_t MAX_TEXTS = 256;
constexpr size_t MAX_TEXT_BYTES = 4096;
constexpr size_t MAX_TOKENS = 1024;
constexpr size_t MAX_EVENTS = 4096;
constexpr size_t MAX_PROBLEMS = 256;
constexpr size_t MAX_AREAS = 256;
constexpr size_t MAX_TRACE_BYTES = 1u << 20;
// Values one request may carry.
constexpr size_t MAX_REQUEST_VALUES = 1024;

// Bounds on what a request may carry, each held as its bytes arrive: its
// request line and each header line, its head (line, headers and the empty
// line ending them) and its body, whose length the head must give.
constexpr size_t MAX_REQUEST_LINE_BYTES = 8 * 1024;
constexpr size_t MAX_HEAD_BYTES = 64 * 1024;
constexpr size_t MAX_BODY_BYTES = 64 * 1024;
constexpr size_t MAX_SETS_PER_REQUEST = 64;
// Each open stream holds one of the server's threads.
constexpr int MAX_STREAMS = 4;

// Bounds on the connections the server holds (see connection_limits.h). A
// connection holds a thread from its accept to its close, so these also
// bound the threads; a few more take newcomers in while the bound is full.
constexpr size_t MAX_CONNECTIONS = 64;
constexpr size_t MAX_CONNECTIONS_PER_ADDRESS = 32;
constexpr size_t SPARE_CONNECTION_THREADS = 8;
// A request's line and headers must arrive within this of the connection's
// accept (or, on a kept connection, of the request's first byte), and its
// body within its own time after them, however the client spaces its bytes.
constexpr std::chrono::milliseconds HEADER_DEADLINE{4000};
constexpr std::chrono::milliseconds BODY_DEADLINE{10000};
// How long a kept connection may wait, idle, for its next request.
constexpr std::chrono::milliseconds KEEP_ALIVE_IDLE{5000};

// Bounds on what the panel holds for the page.
constexpr size_t MAX_HELD_TOKENS = 256;
constexpr size_t PROBLEMS_KEPT = 200;
constexpr size_t OUTPUT_KEPT = 16 * 1024;  // bytes of each module's printing
constexpr size_t OUTPUT_LINE_KEPT = 256;   // bytes of each line of it
// Changed boxes remembered per module: a stream that fell further behind is
// sent the whole picture.
constexpr size_t CHANGES_KEPT = 32;

}  // namespace gaugehost::serve
