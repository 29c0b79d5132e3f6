/*
 * Hands each service call from the main program to the part that does the work: run time, console,
 * line input or arithmetic. The constructor makes only the run time; the other parts start out
 * empty and are dereferenced here unchecked, so start() has to come before any call that uses
 * them.
 */
#include "runtime/machine.hpp"

#include "runtime/start_up.hpp"
#include "text/number_text.hpp"

namespace zvenocal {

// flags_ and null_keys_ are declared before run_time_, so both exist when it receives them.
Machine::Machine(platform::Host& host, const ProgramLayout& layout)
    : host_(host), run_time_(host, flags_, null_keys_) {
  run_time_.set_layout(layout);
}

// --- Services ------------------------------------------------------------------

void Machine::clear_screen() {
  console_->clear_screen();
}
void Machine::print_text(std::string_view text) {
  console_->print_text(text);
}
void Machine::print_text_line(std::string_view text) {
  console_->print_text_line(text);
}
// The console gets finished text and puts it through print_text, so a number is placed as any
// other text is.
void Machine::print_single(float value) {
  console_->print_number_text(number_text(value));
}
void Machine::print_result_row(std::string_view prefix, float value, std::string_view unit,
                               std::uint16_t value_offset, std::uint16_t unit_offset) {
  console_->print_result_row(prefix, value, unit, *run_time_.failure_offset_slot(), value_offset, unit_offset);
}
void Machine::keep_fixed_texts(std::span<const std::string_view> texts) {
  console_->keep_fixed_texts(texts);
}
// The target is written only from a line that converts; any other line starts another round.
void Machine::input_value(std::string_view prompt, float& target) {
  line_input_->input_value(prompt, target);
}
// A usable line that the string space cannot take also starts another round, after its error text.
void Machine::input_value(std::string_view prompt, StringVar& target) {
  line_input_->input_value(prompt, target);
}
void Machine::statement_hook() {
  run_time_.statement_hook();
}
void Machine::set_failure_offset(std::uint16_t offset) {
  run_time_.set_failure_offset(offset);
}
std::uint16_t* Machine::failure_offset_slot() {
  return run_time_.failure_offset_slot();
}
Services::HookFlags Machine::statement_hook_flags() {
  return {run_time_.event_pending_flag(), run_time_.break_pending_flag()};
}
const Arithmetic& Machine::arithmetic() {
  return *arithmetic_;
}
void Machine::raise_error(int number) {
  run_time_.raise_error(number);
}
void Machine::end_program() {
  run_time_.end_program();
}

// --- the start-up interface's handles on it --------------------------------------

void MachineDeleter::operator()(Machine* machine) const {
  // Members go in reverse order of declaration, line_input_ before the parts it refers to; the
  // host is only referenced and outlives this.
  delete machine;
}

Services& services(Machine& machine) {
  return machine;
}
std::size_t string_space_bytes(const Machine& machine) {
  return machine.string_space();
}

}  // namespace zvenocal
