// The page's way into the design view: the same run_tool as the command
// line, with the arguments as one text of lines (one argument a line). The
// output and the error text stay valid until the next run.
#include <string>
#include <vector>

#include "design/cli.hpp"

namespace {
design::ToolResult last;
}

extern "C" {

int zvd_run(const char* lines) {
  std::vector<std::string> args;
  std::string current;
  bool any = false;
  for (const char* p = lines; *p; ++p) {
    any = true;
    if (*p == '\n') {
      args.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (any) args.push_back(current);
  last = design::run_tool(args);
  return last.status;
}
const char* zvd_output() {
  return last.out.c_str();
}
const char* zvd_error() {
  return last.err.c_str();
}
}
