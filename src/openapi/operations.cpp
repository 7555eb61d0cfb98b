// The method map: codes packed into one word, operations in the matching slots.
#include "openapi/operations.h"

namespace vo {
namespace {

// Byte i occupies bits 8*i to 8*i+7, and the cast keeps only those; for example, i = 2 gives bits
// 16 to 23.
uint8_t byte_at(MethodWord word, size_t i) { return static_cast<uint8_t>(word >> (8 * i)); }

bool is_method_code(uint8_t code) {
  switch (code) {
    case 1: case 2: case 3: case 4: case 8: case 16: case 32: case 64: case 128:
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t method_count(const MethodMap& map) {
  // Counts up to the highest nonzero byte of the 16, since 0 is no method code; for example, the
  // word 0x0201 gives 2.
  size_t n = 16;
  while (n > 0 && byte_at(map.methods, n - 1) == 0) --n;
  return n;
}

Operation* operation_slot(PathItem& item, HttpMethod method) {
  MethodMap& map = item.method_map;
  // The new code goes one byte past the last used one, so codes stay in insertion order and a
  // repeated method takes a new slot.
  size_t position = method_count(map);
  if (position >= kMethodSlots) return nullptr;
  map.methods |= static_cast<MethodWord>(static_cast<uint8_t>(method)) << (8 * position);
  auto& slot = map.operations[position];
  if (!slot) slot = std::make_unique<Operation>();
  return slot.get();
}

const Operation* find_operation(const PathItem& item, HttpMethod method) {
  const MethodMap& map = item.method_map;
  const auto code = static_cast<uint8_t>(method);
  // The first matching byte wins, so of two equal methods the one inserted first is found.
  for (size_t i = 0; i < kMethodSlots; ++i) {
    if (byte_at(map.methods, i) == code) return map.operations[i].get();
  }
  return nullptr;
}

Operation* find_operation(PathItem& item, HttpMethod method) {
  return const_cast<Operation*>(find_operation(static_cast<const PathItem&>(item), method));
}

MethodMapCursor method_map_cursor(const MethodMap& map) {
  return MethodMapCursor{map.methods, map.operations.data(), map.operations.data() + kMethodSlots};
}

Result<std::optional<std::pair<HttpMethod, Operation*>>, InvariantViolation> method_map_next(
    MethodMapCursor& cursor) {
  using Next = std::optional<std::pair<HttpMethod, Operation*>>;
  if (cursor.remaining == 0) return Next{};
  size_t low = 0;
  while (byte_at(cursor.remaining, low) == 0) ++low;
  uint8_t code = byte_at(cursor.remaining, low);
  if (!is_method_code(code)) return make_err(InvariantViolation{kInvalidMethodIndex});
  // The shift consumes this code, so the following call reads the next one, paired with the next
  // operation slot.
  cursor.remaining >>= 8;
  if (cursor.next == cursor.end) return make_err(InvariantViolation{kMissingOperation});
  const std::unique_ptr<Operation>& slot = *cursor.next++;
  // An empty slot behind a stored code means the map was not built by operation_slot.
  if (!slot) return make_err(InvariantViolation{kOperationWasInserted});
  return Next{std::pair{static_cast<HttpMethod>(code), slot.get()}};
}

}  // namespace vo
