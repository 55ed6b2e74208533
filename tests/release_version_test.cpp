// gaugehost --version names the project's one version, the one in VERSION,
// and the commit it was built from; the help lists the option beside the
// commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/base/files.h"
#include "host/process/child_process.h"
#include "tests/support/module_paths.h"
#include "tests/support/scratch_dir.h"

namespace {

// A file's text, its lines ended by '\n' alone (a Windows program's end in CRLF).
std::string text_of(const std::string& path) {
  const std::optional<std::vector<uint8_t>> bytes = gaugehost::read_file(path);
  std::string text;
  if (bytes)
    for (const uint8_t byte : *bytes)
      if (byte != '\r') text += static_cast<char>(byte);
  return text;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Read by hand: GCC 12 warns falsely inside <regex> in the sanitized build.
bool digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// MAJOR.MINOR.PATCH, each a number.
bool is_version(const std::string& s) {
  const size_t a = s.find('.'), b = a == std::string::npos ? a : s.find('.', a + 1);
  return b != std::string::npos && digits(s.substr(0, a)) && digits(s.substr(a + 1, b - a - 1)) &&
         digits(s.substr(b + 1));
}

// "gaugehost VERSION (commit HASH[, with changes not committed])" or
// "gaugehost VERSION (not built from a git checkout)".
bool is_version_line(const std::string& line, const std::string& version) {
  const std::string head = "gaugehost " + version + " (";
  if (!line.starts_with(head) || !line.ends_with(")")) return false;
  std::string inner = line.substr(head.size(), line.size() - head.size() - 1);
  if (inner == "not built from a git checkout") return true;
  if (!inner.starts_with("commit ")) return false;
  inner = inner.substr(7);
  const std::string changed = ", with changes not committed";
  if (inner.ends_with(changed)) inner.resize(inner.size() - changed.size());
  return inner.size() >= 7 && inner.size() <= 40 && std::all_of(inner.begin(), inner.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) &&
                  !std::isupper(static_cast<unsigned char>(c));
         });
}

TEST(ReleaseVersion, VersionNamesTheProjectVersionAndTheCommit) {
  const std::string version = first_line(text_of(gaugetest::source_path("VERSION")));
  ASSERT_TRUE(is_version(version)) << "VERSION: " << version;

  const gaugetest::ScratchDir scratch("gauge_version");
  const std::string output = (scratch.path() / "output.txt").string();
  const gaugehost::ChildOutcome run =
      gaugehost::run_child(gaugetest::gaugehost_path(), {"--version"}, 60, output);
  ASSERT_TRUE(run.finished) << run.failure;
  EXPECT_EQ(run.exit_code, 0);
  const std::string text = text_of(output);
  const std::string line = first_line(text);
  // A commit's short hash, perhaps with changes, or no checkout at all.
  EXPECT_TRUE(is_version_line(line, version)) << line;
  EXPECT_EQ(text, line + "\n") << "one line";
}

// The line's reader takes the forms --version writes and nothing near them.
TEST(ReleaseVersion, TheVersionLineIsReadStrictly) {
  const struct {
    const char* line;
    bool good;
  } cases[] = {{"gaugehost 0.1.0 (commit 04177772ae49)", true},
               {"gaugehost 0.1.0 (commit 04177772ae49, with changes not committed)", true},
               {"gaugehost 0.1.0 (not built from a git checkout)", true},
               {"gaugehost 0.1.0 (commit 0417)", false},
               {"gaugehost 0.1.0 (commit 04177772AE49)", false},
               {"gaugehost 0.1.1 (commit 04177772ae49)", false},
               {"gaugehost 0.1.0 (commit 04177772ae49", false},
               {"gaugehost 0.1.0", false}};
  for (const auto& c : cases) EXPECT_EQ(is_version_line(c.line, "0.1.0"), c.good) << c.line;
  EXPECT_TRUE(is_version("12.0.3"));
  for (const char* bad : {"1.2", "1.2.3.4", "1..3", "1.2.x", ""}) EXPECT_FALSE(is_version(bad)) << bad;
}

TEST(ReleaseVersion, HelpListsVersionWithTheCommands) {
  const gaugetest::ScratchDir scratch("gauge_version_help");
  const std::string output = (scratch.path() / "output.txt").string();
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {{{"--help"}, 0}, {{}, 2}, {{"no-such-command"}, 2}};
  for (const auto& c : cases) {
    const gaugehost::ChildOutcome run = gaugehost::run_child(gaugetest::gaugehost_path(), c.args, 60, output);
    ASSERT_TRUE(run.finished) << run.failure;
    EXPECT_EQ(run.exit_code, c.exit_code);
    const std::string text = text_of(output);
    const size_t serve = text.find("\n  serve ");
    const size_t version = text.find("\n  --version\n");
    EXPECT_NE(serve, std::string::npos) << text;
    EXPECT_NE(version, std::string::npos) << text;
    EXPECT_LT(serve, version) << "--version after the commands: " << text;
  }
}

}  // namespace
