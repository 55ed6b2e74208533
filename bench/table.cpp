/*
 * Turns measured rows and module sizes into the Markdown report, and into a plain list of the
 * budgets missed. Nothing is printed here: each function returns its text for the caller to place.
 * Timing verdicts come from Row::missed() in both the table and the list, while the size test is
 * written out in both size_text() and missed_budgets(), so the two must change together.
 */
#include "bench/table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace bench {

namespace {

// The pattern must take exactly one double. Text beyond 63 characters is cut off by snprintf.
std::string format(const char* pattern, double value) {
  char text[64];
  snprintf(text, sizeof text, pattern, value);
  return text;
}

// Units change at 10,000 and 10,000,000 ns rather than at 1,000, which keeps more digits: 2,500
// gives "2500 ns", 12,345 gives "12.3 µs" and 12,000,000 gives "12.0 ms".
std::string duration(double ns) {
  if (ns < 100.0) return format("%.1f ns", ns);
  if (ns < 10e3) return format("%.0f ns", ns);
  if (ns < 10e6) return format("%.1f µs", ns / 1e3);
  return format("%.1f ms", ns / 1e6);
}

// Two decimals below ten, one from there on: 1.234 gives "1.23x", 12.34 gives "12.3x".
std::string ratio_text(double ratio) { return format(ratio < 10.0 ? "%.2fx" : "%.1fx", ratio); }

std::string kib(uint64_t bytes) { return format("%.1f KiB", static_cast<double>(bytes) / 1024.0); }

// The first line of /proc/<file> whose key is `key`, its value trimmed.
std::string proc_value(const char* file, const std::string& key) {
  std::ifstream in(std::string("/proc/") + file);
  std::string line;
  // The key need only begin the line. A file that cannot be opened yields no lines and so ends in
  // "unknown", like a missing key.
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "unknown";
}

}  // namespace

std::string machine_text() {
  // MemTotal is in KiB; atof stops at the unit after the number, so 16777216 kB becomes 16.0 GiB.
  // "unknown" reads as 0.
  const double memory_kib = std::atof(proc_value("meminfo", "MemTotal").c_str());
  return "Machine: " + std::to_string(std::thread::hardware_concurrency()) + " cores (nproc), CPU " +
         proc_value("cpuinfo", "model name") + ", memory " +
         format("%.1f GiB", memory_kib / (1024.0 * 1024.0)) + ".\n";
}

std::string timing_text(const std::vector<Section>& sections) {
  std::string out;
  for (const Section& section : sections) {
    // A section without rows leaves no heading behind.
    if (section.rows.empty()) continue;
    out += "\n### " + section.title + "\n\n";
    out += "| measured | time | limit | limit's time | ratio | paired | budget |\n";
    out += "|---|---:|---|---:|---:|---:|---|\n";
    for (const Row& row : section.rows) {
      // The dash stays for a row with no budget, which can be neither met nor missed.
      std::string verdict = "—";
      if (row.budget > 0)
        verdict = "≤ " + format("%g", row.budget) + "x " + (row.missed() ? "**MISSED**" : "ok");
      out += "| " + row.what + " | " + duration(row.time_ns) + " | " + row.limit + " | " +
             duration(row.limit_ns) + " | " + ratio_text(row.ratio) + " | " + ratio_text(row.paired_ratio) +
             " | " + verdict + " |\n";
    }
  }
  return out;
}

std::string size_text(const std::vector<ModuleSize>& sizes) {
  std::string out = "\n### Module files\n\n";
  out +=
      "| module | file | bitmaps | beyond bitmaps | code | data | other resources | headers, tables, "
      "alignment | budget |\n";
  out += "|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const ModuleSize& s : sizes) {
    // The budget is a strict bound: 16384 bytes miss it and 16383 do not. Both show as 16.0 KiB,
    // so the exact count is printed beside the rounded one.
    const bool missed = s.beyond_bitmaps() >= MODULE_CODE_BUDGET;
    out += "| " + s.file + " | " + std::to_string(s.bytes) + " | " + std::to_string(s.bitmaps) + " | " +
           std::to_string(s.beyond_bitmaps()) + " (" + kib(s.beyond_bitmaps()) + ") | " +
           std::to_string(s.code) + " | " + std::to_string(s.data) + " | " + std::to_string(s.resources) +
           " | " + std::to_string(s.structure) + " | < " + kib(MODULE_CODE_BUDGET) + " " +
           (missed ? "**MISSED**" : "ok") + " |\n";
  }
  out += "\nImports:\n\n";
  for (const ModuleSize& s : sizes) {
    out += "- " + s.file + ":";
    std::string dll;
    // Each import reads "dll!function", and neighbours from one library share its name: a!F, a!G,
    // b!H become "a F, G; b H". Only neighbours are joined, so a library that comes up again later
    // is named again.
    for (const std::string& import : s.imports) {
      const std::string from = import.substr(0, import.find('!'));
      const std::string function = import.substr(import.find('!') + 1);
      out += (from == dll ? ", " : (dll.empty() ? " " : "; ") + from + " ") + function;
      dll = from;
    }
    if (s.imports.empty()) out += " none";
    out += "\n";
  }
  return out;
}

std::vector<std::string> missed_budgets(const std::vector<Section>& sections,
                                        const std::vector<ModuleSize>& sizes) {
  // Timing misses come first, in table order, then the sizes.
  std::vector<std::string> missed;
  for (const Section& section : sections)
    for (const Row& row : section.rows)
      if (row.missed())
        missed.push_back(row.what + ": " + ratio_text(row.ratio) + " of " + row.limit + ", budget " +
                         format("%g", row.budget) + "x");
  for (const ModuleSize& s : sizes)
    if (s.beyond_bitmaps() >= MODULE_CODE_BUDGET)
      missed.push_back(s.file + ": " + std::to_string(s.beyond_bitmaps()) +
                       " bytes beyond its bitmaps, budget under " + std::to_string(MODULE_CODE_BUDGET));
  return missed;
}

}  // namespace bench
