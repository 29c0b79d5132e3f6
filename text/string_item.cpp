/*
 * Cuts one string value out of a typed line as a view, without copying, so the line's characters
 * must outlive the result.
 */
#include "text/string_item.hpp"

#include <cstddef>

namespace zvenocal {

namespace {
constexpr char blank = ' ';
constexpr char quote = '"';
}  // namespace

StringItem string_item(std::string_view line) {
  const StringItem unusable{false, line.substr(0, 0)};
  std::size_t start = 0;
  while (start < line.size() && line[start] == blank) ++start;

  if (start < line.size() && line[start] == quote) {
    const std::size_t first = start + 1;
    // For a lone quote, first equals line.size(), which find and substr both accept: the value is
    // empty but usable.
    const std::size_t close = line.find(quote, first);
    if (close == std::string_view::npos) return {true, line.substr(first)};
    // A doubled quote is no escape: "a""b" closes after a and is unusable.
    for (std::size_t i = close + 1; i < line.size(); ++i)
      if (line[i] != blank) return unusable;
    return {true, line.substr(first, close - first)};
  }

  // A comma would start a second item, and the input reads exactly one.
  if (line.find(',', start) != std::string_view::npos) return unusable;
  // An empty or all-blank line leaves start at end, giving an empty, usable value.
  std::size_t end = line.size();
  while (end > start && line[end - 1] == blank) --end;
  return {true, line.substr(start, end - start)};
}

bool strings_equal(std::string_view a, std::string_view b) {
  return a == b;
}

}  // namespace zvenocal
