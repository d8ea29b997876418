// The module's only three texts of its own, each always raised with one exception type:
// TypeError, IndexError and RuntimeError respectively.
#pragma once

namespace cairn {

constexpr char heap_must_be_list[] = "heap argument must be a list";
constexpr char index_out_of_range[] = "index out of range";
constexpr char list_changed_size[] = "list changed size during iteration";

}  // namespace cairn
