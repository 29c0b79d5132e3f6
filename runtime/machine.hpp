// The running program's console: the one object that owns every part (run
// time, keyboard, console, redirected input, string space, line input) and
// is the `Services` the main program calls. Start-up (start_up.cpp) builds
// its parts in their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "arith/extended.hpp"
#include "platform/host.hpp"
#include "runtime/key_flags.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/line_input.hpp"
#include "runtime/output.hpp"
#include "runtime/run_time.hpp"
#include "runtime/services.hpp"
#include "runtime/string_space.hpp"

namespace zvenocal {

class Machine final : public Services {
 public:
  Machine(platform::Host& host, const ProgramLayout& layout);

  // Start-up, in its order (start_up.cpp); a failure ends the process here.
  void start();

  // --- Services ------------------------------------------------------------------
  void clear_screen() override;
  void print_text(std::string_view text) override;
  void print_text_line(std::string_view text) override;
  void print_single(float value) override;
  void print_result_row(std::string_view prefix, float value, std::string_view unit,
                        std::uint16_t value_offset, std::uint16_t unit_offset) override;
  void keep_fixed_texts(std::span<const std::string_view> texts) override;
  void input_value(std::string_view prompt, float& target) override;
  void input_value(std::string_view prompt, StringVar& target) override;
  void statement_hook() override;
  void set_failure_offset(std::uint16_t offset) override;
  std::uint16_t* failure_offset_slot() override;
  HookFlags statement_hook_flags() override;
  const Arithmetic& arithmetic() override;
  [[noreturn]] void raise_error(int number) override;
  [[noreturn]] void end_program() override;

  std::size_t string_space() const { return string_space_; }

 private:
  // Until the keyboard exists nothing can be typed ahead.
  struct NoKeys final : KeySource {
    bool key_waiting() override { return false; }
    std::optional<BiosKey> take_key() override { return std::nullopt; }
    void discard_keys() override {}
  };

  platform::Host& host_;
  KeyFlags flags_;
  NoKeys null_keys_;
  RunTime run_time_;
  const Arithmetic* arithmetic_ = nullptr;
  std::optional<Keyboard> keyboard_;
  std::optional<Console> console_;
  std::optional<RedirectedInput> redirected_;
  std::optional<StringSpace> strings_;
  std::optional<LineInput> line_input_;
  std::size_t string_space_ = 0;
};

}  // namespace zvenocal
