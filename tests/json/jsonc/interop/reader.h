// Files read by an independent JSON-with-comments parser (jsonc-parser under
// node), for tests of what the jsonc editor writes. The build defines
// TOLVIN_NODE and TOLVIN_JSONC_NPM_DIR (tolvin_jsonc_interop_test).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/json.h"
#include "testing/testing.h"

namespace tolvin::test {

// What jsonc-parser made of one file: its errors and the value as compact
// JSON (JSON.stringify, members in document order).
struct IndependentRead {
  std::vector<std::string> errors;
  json::RawValue value;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("errors", &IndependentRead::errors),
                        json::Field("value", &IndependentRead::value));
  }
};

// Why the parser cannot run here, or empty when it can.
inline std::string IndependentReaderMissing() {
  namespace fs = std::filesystem;
  const fs::path node = TOLVIN_NODE;
  if (!node.is_absolute() || ::access(node.c_str(), X_OK) != 0) {
    return "node is not installed";
  }
  if (!fs::exists(fs::path(TOLVIN_JSONC_NPM_DIR) / "node_modules/jsonc-parser/package.json")) {
    return "jsonc-parser is not installed in " TOLVIN_JSONC_NPM_DIR
           " (the jsonc_interop_npm_install test installs it)";
  }
  return "";
}

// Reads `files` with jsonc-parser; one result per file, in order. Failures
// of node itself are reported through `*failure`.
inline std::vector<IndependentRead> ReadIndependently(const std::vector<std::string>& files,
                                                      std::string* failure) {
  RunOptions options;
  options.args = {TOLVIN_SOURCE_DIR "/tests/json/jsonc/interop/read.js", TOLVIN_JSONC_NPM_DIR};
  options.args.insert(options.args.end(), files.begin(), files.end());
  options.timeout = std::chrono::milliseconds(60000);
  RunResult run = Run(TOLVIN_NODE, options);
  std::vector<IndependentRead> out;
  if (run.exit_code != 0) {
    *failure = "node failed: " + run.err;
    return out;
  }
  std::size_t start = 0;
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    IndependentRead read;
    Status s = json::Decode(std::string_view(run.out).substr(start, end - start), &read);
    if (!s.ok()) *failure = "unreadable node output: " + s.message();
    out.push_back(std::move(read));
    start = end + 1;
  }
  if (out.size() != files.size()) *failure = "node printed " + run.out;
  return out;
}

}  // namespace tolvin::test
