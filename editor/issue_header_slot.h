// The header bar above the knob as the knob view and the plug-in view adapter use it: the history buttons'
// state and actions, the help popover's dismissal, the report panel (F1) and teardown. The bar implements
// this face and issues/ defines makeIssueHeader; should it answer null, the editor runs without a bar and
// every call here is skipped. UI thread only.
#pragma once

#include "platform/graphics/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zrv::platform {
class View;
}

namespace zrv::monodial::editor {

class IssueHeaderSlot {
public:
    virtual ~IssueHeaderSlot() = default;

    // The bar's view, laid out by the adapter inside the container.
    virtual std::shared_ptr<platform::View> headerView() = 0;
    // Installs the actions of the undo and redo buttons.
    virtual void setHistoryTarget(std::function<void()> undo, std::function<void()> redo) = 0;
    // focus and pressed: 2 undo, 3 redo, anything else none.
    virtual void syncUndo(bool canUndo, bool canRedo, std::int64_t focus, std::int64_t pressed) = 0;
    // Closes a shown help popover and answers true; false when none was shown.
    virtual bool dismissMenuIfShown() = 0;
    virtual void showReport() = 0;
    // Cancels background work and closes the popover and the report panel.
    virtual void dismiss() = 0;
};

// Both faces' editor at its default size, in points: the knob view above, the bar below it.
inline constexpr double kEditorWidth = 157;
inline constexpr double kEditorHeight = 159;
inline constexpr double kHeaderBarHeight = 26;

// What both faces' bars report besides their format (0 VST3, 2 LV2): the product (1, Tessel) and its version.
inline constexpr std::int32_t kIssueProductTessel = 1;
inline constexpr std::string_view kIssueVersion{"2.0.0"};

// The bar for this plug-in: product, version text, the face's format. Null when there is none.
std::shared_ptr<IssueHeaderSlot> makeIssueHeader(platform::Rect frame, std::int32_t product,
                                                 std::string_view version, std::int32_t format);

} // namespace zrv::monodial::editor
