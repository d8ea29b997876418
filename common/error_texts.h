// The module's only three texts of its own, each always raised with one exception type:
// TypeError, IndexError and RuntimeError respectively. Inline, so that every file that
// raises one shares the one copy.
#pragma once

namespace cairn {

inline constexpr char heap_must_be_list[] = "heap argument must be a list";
inline constexpr char index_out_of_range[] = "index out of range";
inline constexpr char list_changed_size[] = "list changed size during iteration";

}  // namespace cairn
