// A set of strings that numbers its members in the order they were first inserted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mishap {

// Open addressing over the members' hashes keeps inserting and finding constant-time on
// average, so an item with thousands of names stays linear; a small vector of names
// serves instead of the standard ordered and hashed containers, which cost far more to
// compile.
class NameSet {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // The index of `name` and whether this call added it.
  std::pair<size_t, bool> insert(std::string name);
  // The index of `name`, or npos.
  size_t find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != npos; }

  bool empty() const { return names_.empty(); }
  size_t size() const { return names_.size(); }
  // The members in insertion order.
  const std::vector<std::string>& names() const { return names_; }

 private:
  // The slot holding `name`, or the empty slot where it belongs.
  size_t slot_of(std::string_view name) const;
  void grow();

  std::vector<std::string> names_;
  std::vector<uint32_t> slots_;  // 0: empty, else index + 1; the size is a power of two
};

}  // namespace mishap
