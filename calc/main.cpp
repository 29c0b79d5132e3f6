// zvenocal: the T-network matching calculator.
#include "calc/program.hpp"
#include "platform/host.hpp"
#include "runtime/start_up.hpp"

// The host is owned here and only lent to the run; the program is built inside the callback
// because it needs the services.
int main() {
  std::unique_ptr<platform::Host> host = platform::make_host();
  const zvenocal::ProgramLayout layout{calc::module_name, calc::code_segment, calc::statement_table()};
  zvenocal::run_program(*host, layout, [](zvenocal::Services& services) {
    calc::MainProgram program(services);
    program.run();
  });
}
