// Small waits and reads that tests share, with or without a lab.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace zantry::testing {

// Polls `pred` every `step` until it holds or `limit` has passed; asks once more at the
// end, so a condition met during the last sleep still counts.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(step);
  }
  return pred();
}

// A path in the source tree: under ZANTRY_SOURCE_DIR, which CTest sets, else under the
// current folder.
inline std::filesystem::path source_path(const std::filesystem::path& relative) {
  const char* root = std::getenv("ZANTRY_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / relative;
}

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The golden answer texts that both sides' tests read.
inline std::filesystem::path contract_dir() { return source_path("tests/contract"); }

// A golden text without the one line feed that ends its file.
inline std::string golden(const std::string& name) {
  std::string s = read_file(contract_dir() / name);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace zantry::testing
