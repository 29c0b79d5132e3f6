#include "runtime/string_space.hpp"

#include <algorithm>
#include <cstring>

namespace zvenocal {

std::string_view StringVar::view() const {
  if (space_ == nullptr || length_ == 0) return {};
  return {space_->bytes_.get() + offset_, length_};
}

// The bytes are left as they come (no pages touched until used); not
// make_unique_for_overwrite, which the web build's library lacks.
StringSpace::StringSpace(std::size_t bytes) : bytes_(new char[bytes]), size_(bytes) {}

bool StringSpace::assign(StringVar& var, std::string_view value) {
  bool known = std::find(owners_.begin(), owners_.end(), &var) != owners_.end();
  if (value.size() > size_ - top_) {
    // The variable's old value stays until the new one has found room, as
    // the old one may be needed if it does not.
    pack();
    if (value.size() > size_ - top_) return false;
  }
  if (!value.empty()) std::memcpy(bytes_.get() + top_, value.data(), value.size());
  var.space_ = this;
  var.offset_ = top_;
  var.length_ = value.size();
  top_ += value.size();
  if (!known) owners_.push_back(&var);
  return true;
}

void StringSpace::pack() {
  std::sort(owners_.begin(), owners_.end(),
            [](const StringVar* a, const StringVar* b) { return a->offset_ < b->offset_; });
  std::size_t to = 0;
  for (StringVar* v : owners_) {
    if (v->length_ != 0 && v->offset_ != to)
      std::memmove(bytes_.get() + to, bytes_.get() + v->offset_, v->length_);
    v->offset_ = to;
    to += v->length_;
  }
  top_ = to;
}

}  // namespace zvenocal
