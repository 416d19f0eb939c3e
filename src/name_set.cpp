/*
 * Strings stay in names_ in insertion order while slots_ is a linear-probing index into them;
 * insert and find share slot_of, where a zero slot means the name is absent.
 */
#include "src/name_set.h"

namespace mishap {

// Needs a non-empty slots_, since size 0 would wrap the mask.
size_t NameSet::slot_of(std::string_view name) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = std::hash<std::string_view>{}(name)&mask;
  while (slots_[slot] != 0 && names_[slots_[slot] - 1] != name)
    slot = (slot + 1) & mask;
  return slot;
}

void NameSet::grow() {
  std::vector<uint32_t> old(slots_.empty() ? 8 : slots_.size() * 2);
  // Swapped before refilling because slot_of probes slots_, which must already be the larger,
  // empty table.
  old.swap(slots_);
  for (uint32_t entry : old) {
    if (entry != 0) slots_[slot_of(names_[entry - 1])] = entry;
  }
}

std::pair<size_t, bool> NameSet::insert(std::string name) {
  // At most half of the slots are in use, so every probe ends at an empty slot.
  if ((names_.size() + 1) * 2 > slots_.size()) grow();
  const size_t slot = slot_of(name);
  if (slots_[slot] != 0) return {slots_[slot] - 1, false};
  names_.push_back(std::move(name));
  slots_[slot] = static_cast<uint32_t>(names_.size());
  return {names_.size() - 1, true};
}

size_t NameSet::find(std::string_view name) const {
  if (slots_.empty()) return npos;
  const size_t slot = slot_of(name);
  return slots_[slot] != 0 ? slots_[slot] - 1 : npos;
}

}  // namespace mishap
