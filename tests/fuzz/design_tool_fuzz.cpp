// Random command lines for zvenocal-design, one argument a line: whatever
// the arguments, the tool ends with status 0 and an output free of nan and
// inf, or with status 2, one line on standard error naming what was wrong,
// and nothing on standard output.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/cli.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  const design::ToolResult r = design::run_tool(args);
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    require(r.status == 0 && r.out == design::usage() && r.err.empty());
    return 0;
  }
  if (r.status == 2) {
    require(r.out.empty());
    require(r.err.rfind("zvenocal-design: ", 0) == 0);
    require(std::count(r.err.begin(), r.err.end(), '\n') == 1 && r.err.back() == '\n');
    return 0;
  }
  require(r.status == 0 && !r.out.empty());
  std::string lower = r.out;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  require(lower.find("nan") == std::string::npos && lower.find("inf") == std::string::npos);
  return 0;
}
