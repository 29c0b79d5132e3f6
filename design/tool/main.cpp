// zvenocal-design: the design view from the command line (design/cli.hpp).
#include <cstdio>
#include <string>
#include <vector>

#include "design/cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const design::ToolResult r = design::run_tool(args);
  if (!r.out.empty()) std::fwrite(r.out.data(), 1, r.out.size(), stdout);
  if (!r.err.empty()) std::fwrite(r.err.data(), 1, r.err.size(), stderr);
  // A write error may first show at this flush, as on a full disk: status 0 then becomes 1, a
  // nonzero status is kept.
  if (std::fflush(stdout) != 0) return r.status == 0 ? 1 : r.status;
  return r.status;
}
