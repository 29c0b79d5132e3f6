// The string space: the part of the data area where string values live. A
// string variable holds a place in it; a new value takes fresh room at the
// free end, and when none is left the live values are packed together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zvenocal {

class StringSpace;

// A string variable: empty at start, later a value in the string space.
class StringVar {
 public:
  std::string_view view() const;
  std::size_t size() const { return length_; }

 private:
  friend class StringSpace;
  const StringSpace* space_ = nullptr;
  std::size_t offset_ = 0;
  std::size_t length_ = 0;
};

class StringSpace {
 public:
  // The whole space is taken once; nothing is allocated afterwards.
  explicit StringSpace(std::size_t bytes);
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // Gives `var` the value `bytes`. False when the space cannot hold it even
  // after packing ("Out of string space"); the variable then keeps its value.
  bool assign(StringVar& var, std::string_view bytes);

 private:
  friend class StringVar;
  void pack();

  // Left as the allocator gives it: only the bytes below `top_` are ever
  // read, and a space that is never filled is never touched.
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t top_ = 0;
  std::vector<StringVar*> owners_;
};

}  // namespace zvenocal
