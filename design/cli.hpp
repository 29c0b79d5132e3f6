// zvenocal-design's command line: the options read and checked, the analysis
// run, its output in the asked format. The same function serves the native
// tool and the page, so both give the same bytes for the same arguments.
#pragma once

#include <string>
#include <vector>

namespace design {

struct ToolResult {
  int status = 0;   // 0, or 2 for bad input (one line in err, nothing in out)
  std::string out;  // standard output
  std::string err;  // standard error
};

// The arguments after the program's name.
ToolResult run_tool(const std::vector<std::string>& args);

std::string usage();

}  // namespace design
