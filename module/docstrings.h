// The module's docstring, its functions' docstrings, and the __about__ essay.
// Each function docstring opens with a signature header, from which the host derives
// __text_signature__: $module stands for the bound module, and / ends the positional-only
// parameters.
#pragma once

namespace cairn {

extern const char module_doc[];
extern const char about_text[];

extern const char heappush_doc[];
extern const char heappushpop_doc[];
extern const char heappop_doc[];
extern const char heapreplace_doc[];
extern const char heapify_doc[];
extern const char heappop_max_doc[];
extern const char heapify_max_doc[];
extern const char heapreplace_max_doc[];

}  // namespace cairn
