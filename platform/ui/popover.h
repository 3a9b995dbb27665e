// A popover: a small window of content shown next to a view of another window. Transient popovers close
// when the user presses the mouse anywhere outside them (after that press is delivered), presses Escape
// in them, or the host application deactivates; the delegate hears of every close. UI thread only.
#pragma once

#include "platform/graphics/geometry.h"

#include <memory>

namespace zrv::platform {

class Application;
class Popover;
class View;
class Window;

enum class PopoverBehavior { applicationDefined, transient };
// Edges of the positioning rectangle in the anchor view's own coordinates (maxY is the bottom edge of a
// flipped view).
enum class RectEdge { minX, minY, maxX, maxY };

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    virtual void popoverDidClose(Popover& popover) { (void)popover; }
};

class Popover {
public:
    explicit Popover(Application& app);
    // A shown popover closes without telling the delegate.
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    void setContentView(std::shared_ptr<View> view);
    View* contentView() const { return content_.get(); }
    void setContentSize(Size size) { size_ = size; }
    Size contentSize() const { return size_; }
    void setBehavior(PopoverBehavior behavior) { behavior_ = behavior; }
    PopoverBehavior behavior() const { return behavior_; }
    void setAnimates(bool animates) { animates_ = animates; } // no animation is ever shown
    void setDelegate(PopoverDelegate* delegate) { delegate_ = delegate; }

    // Shows the content next to `rect` (in `view`'s coordinates) on the preferred edge, as a child window of
    // the view's window. Nothing when the view has no window. Showing again moves it.
    void show(Rect rect, View& view, RectEdge preferredEdge);
    void close();
    bool isShown() const { return shown_; }
    Window* window() const { return window_.get(); }

private:
    void closeSilently();

    friend class Application;
    Application* app_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Window> window_;
    Size size_;
    PopoverBehavior behavior_ = PopoverBehavior::applicationDefined;
    bool animates_ = true;
    bool shown_ = false;
    PopoverDelegate* delegate_ = nullptr;
};

} // namespace zrv::platform
