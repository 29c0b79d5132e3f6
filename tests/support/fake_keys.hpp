// A type-ahead buffer for unit tests: keys are queued by the test.
#pragma once

#include <deque>
#include <optional>
#include <string_view>

#include "runtime/run_time.hpp"

namespace testing_support {

class FakeKeys final : public zvenocal::KeySource {
 public:
  std::deque<zvenocal::BiosKey> keys;
  int discards = 0;

  bool key_waiting() override { return !keys.empty(); }
  std::optional<zvenocal::BiosKey> take_key() override {
    if (keys.empty()) return std::nullopt;
    zvenocal::BiosKey k = keys.front();
    keys.pop_front();
    return k;
  }
  void discard_keys() override {
    ++discards;
    keys.clear();
  }
  // Ordinary characters, as the BIOS reports them without a scan code.
  void type(std::string_view text) {
    for (char c : text) keys.push_back(static_cast<zvenocal::BiosKey>(static_cast<unsigned char>(c)));
  }
};

}  // namespace testing_support
