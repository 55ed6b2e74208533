#include "tests/support/scratch_dir.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define gauge_process_id _getpid
#else
#include <unistd.h>
#define gauge_process_id getpid
#endif

namespace gaugetest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& purpose) {
  // The process id keeps runs apart, the counter the folders of one run; the
  // clock only breaks the tie with a folder a crashed run left behind under
  // a recycled id, which create_directory would not take over.
  static std::atomic<unsigned> made{0};
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / (purpose + "-" + std::to_string(gauge_process_id()) + "-" +
                                     std::to_string(made++) + "-" + std::to_string(tick % 1000000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a folder of its own under " + fs::temp_directory_path().string());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace gaugetest
