// gaugehost --version names the project's one version, the one in VERSION,
// and the commit it was built from; the help lists the option beside the
// commands.
#include <gtest/gtest.h>

#include <regex>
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

TEST(ReleaseVersion, VersionNamesTheProjectVersionAndTheCommit) {
  const std::string version = first_line(text_of(gaugetest::source_path("VERSION")));
  ASSERT_TRUE(std::regex_match(version, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << "VERSION: " << version;

  const gaugetest::ScratchDir scratch("gauge_version");
  const std::string output = (scratch.path() / "output.txt").string();
  const gaugehost::ChildOutcome run =
      gaugehost::run_child(gaugetest::gaugehost_path(), {"--version"}, 60, output);
  ASSERT_TRUE(run.finished) << run.failure;
  EXPECT_EQ(run.exit_code, 0);
  const std::string text = text_of(output);
  const std::string line = first_line(text);
  // A commit's short hash, perhaps with changes, or no checkout at all.
  const std::regex form(
      "gaugehost " + std::regex_replace(version, std::regex(R"(\.)"), R"(\.)") +
      R"( \((commit [0-9a-f]{7,40}(, with changes not committed)?|not built from a git checkout)\))");
  EXPECT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_EQ(text, line + "\n") << "one line";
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
