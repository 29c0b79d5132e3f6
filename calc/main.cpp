// zvenocal: the T-network matching calculator.
#include "console/start_up.hpp"
#include "platform/posix_host.hpp"
#include "program.hpp"

int main() {
  std::unique_ptr<platform::Host> host = platform::make_posix_host();
  console::ProgramLayout layout{calc::module_name, calc::code_segment, calc::statement_table()};
  console::MachinePtr machine = console::start_up(*host, layout);
  calc::MainProgram program(console::services(*machine));
  program.run();
}
