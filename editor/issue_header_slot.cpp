#include "editor/issue_header_slot.h"

namespace zrv::monodial::editor {

// The header bar is not part of this module yet: the knob view works on its own until it is.
std::shared_ptr<IssueHeaderSlot> makeIssueHeader(platform::Rect, std::int32_t, std::string_view, std::int32_t) {
    return nullptr;
}

} // namespace zrv::monodial::editor
