#include "plugin/native_knob_view.h"

#include "plugin/host_run_loop.h"

#include "editor/host_parent.h"
#include "editor/issue_header_slot.h"
#include "editor/key_codes.h"
#include "editor/x11_host_parent.h"
#include "editor/zrv_tessel_vst3_view.h"

#include "platform/ui/main_thread.h"
#include "platform/ui/view.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace zrv::monodial {

using namespace Steinberg;
using editor::HostParent;
using editor::IssueHeaderSlot;
using editor::X11HostParent;
using editor::ZRVTesselVST3View;

namespace {

constexpr std::int32_t kIssueFormatVst3 = 0;
// How often the host's timer runs the editor: timers, posted work, drawing. The knob's own poll is slower.
constexpr unsigned kTickMilliseconds = 10;

bool isOurPlatformType(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
}

} // namespace

NativeKnobView::NativeKnobView(KnobClient& knobClient, FUnknown* editController,
                               platform::ThreadId hostUiThread)
    : CPluginView(nullptr), client(&knobClient), controller(editController), uiThread(hostUiThread) {
    controller->addRef();
    rect = ViewRect(0, 0, kDefaultWidth, kDefaultHeight);
}

NativeKnobView::~NativeKnobView() {
    removed();
    header.reset();
    container.reset();
    knob.reset();
    if (controller != nullptr) {
        controller->release();
        controller = nullptr;
    }
}

tresult PLUGIN_API NativeKnobView::isPlatformTypeSupported(FIDString type) {
    return isOurPlatformType(type) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API NativeKnobView::attached(void* parent, FIDString type) {
    if (parent == nullptr || knob || removing) return kResultFalse;
    if (platform::currentThreadId() != uiThread || !isOurPlatformType(type)) return kResultFalse;
    if (!artwork) artwork = platform::Bundle::ofModule();
    if (!artwork) return kResultFalse;

    // A parent we did not register is the host's X11 window ID: the editor then runs on its own X
    // connection from the host's run loop, which the frame must offer.
    HostParent* host = editor::findHostParent(parent);
    const double scaleBefore = pixelScale;
    if (host == nullptr) {
        hostLoop = HostRunLoop::fromFrame(plugFrame);
        if (!hostLoop) return kResultFalse;
        x11Parent = X11HostParent::attach(reinterpret_cast<std::uintptr_t>(parent), *hostLoop,
                                          {static_cast<double>(rect.right - rect.left) / pixelScale,
                                           static_cast<double>(rect.bottom - rect.top) / pixelScale});
        editor::X11HostParent* const x11 = x11Parent.get();
        if (x11 == nullptr || !hostLoop->startTicks(kTickMilliseconds, [x11] { x11->pump(); })) {
            releaseHostWindow();
            return kResultFalse;
        }
        host = x11;
        pixelScale = x11Parent->scale();
    }
    // The host sizes windows in pixels: on a display with more pixels per point the same editor asks
    // for a proportionally larger window.
    // In 64 bits: a rectangle near the end of the int32 range must not overflow; one whose scaled edges
    // do not fit is refused.
    const bool rescaled = pixelScale != scaleBefore;
    if (rescaled) {
        const double factor = pixelScale / scaleBefore;
        const auto scaledEdge = [factor](int32 from, int32 to) {
            return std::int64_t{from} + std::llround(static_cast<double>(std::int64_t{to} - from) * factor);
        };
        const std::int64_t right = scaledEdge(rect.left, rect.right);
        const std::int64_t bottom = scaledEdge(rect.top, rect.bottom);
        constexpr std::int64_t lowest = std::numeric_limits<int32>::min(),
                               highest = std::numeric_limits<int32>::max();
        if (right < lowest || right > highest || bottom < lowest || bottom > highest) {
            pixelScale = scaleBefore;
            removed();
            return kResultFalse;
        }
        rect.right = static_cast<int32>(right);
        rect.bottom = static_cast<int32>(bottom);
    }
    const int width = static_cast<int>(
        std::llround(static_cast<double>(std::int64_t{rect.right} - rect.left) / pixelScale));
    const int height = static_cast<int>(
        std::llround(static_cast<double>(std::int64_t{rect.bottom} - rect.top) / pixelScale));
    if (x11Parent) x11Parent->setSize({static_cast<double>(width), static_cast<double>(height)});
    try {
        knob = ZRVTesselVST3View::initWithFrame({0, 0, static_cast<double>(width), kKnobAreaHeight}, client,
                                                retainedController(), host->application(), *artwork);
        header = editor::makeIssueHeader(
            {0, kKnobAreaHeight, static_cast<double>(width), editor::kHeaderBarHeight},
            editor::kIssueProductTessel, editor::kIssueVersion, kIssueFormatVst3);
        container = std::make_shared<platform::View>(
            platform::Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    } catch (...) {
        removed();
        return kResultFalse;
    }
    if (!knob || !container || !header || !header->headerView()) {
        removed();
        return kResultFalse;
    }

    try {
        systemWindow = parent;
        ZRVTesselVST3View::connectIssueHeader(knob, header);
        container->addSubview(knob);
        if (header) container->addSubview(header->headerView());
        layout(width, height);
        host->parentView().addSubview(container);
        if (rescaled && plugFrame != nullptr) {
            ViewRect wanted = rect;
            plugFrame->resizeView(this, &wanted);
        }
    } catch (...) {
        removed();
        return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API NativeKnobView::removed() {
    if (removing) return kResultOk;
    removing = true;
    const std::shared_ptr<ZRVTesselVST3View> oldKnob = std::move(knob);
    const std::shared_ptr<platform::View> oldContainer = std::move(container);
    const std::shared_ptr<IssueHeaderSlot> oldHeader = std::move(header);
    knob.reset();
    container.reset();
    header.reset();
    systemWindow = nullptr;
    if (oldHeader) oldHeader->dismiss();
    if (oldKnob) oldKnob->detach();
    if (oldContainer) oldContainer->removeFromSuperview();
    releaseHostWindow();
    removing = false;
    return kResultOk;
}

void NativeKnobView::releaseHostWindow() {
    // No tick may reach a backend that is going; the backend unwatches its connection on the loop.
    if (hostLoop) hostLoop->stop();
    if (hostLoop && hostLoop->dispatching()) {
        // The host closes the editor from inside an edit that one of the loop's handlers dispatched: the
        // backend is still pumping further up. Both go once that handler returns, the backend first.
        HostRunLoop& loop = *hostLoop;
        loop.retire(std::shared_ptr<X11HostParent>(std::move(x11Parent)));
        loop.retire(std::shared_ptr<HostRunLoop>(std::move(hostLoop)));
        return;
    }
    x11Parent.reset();
    hostLoop.reset();
}

std::shared_ptr<const void> NativeKnobView::retainedController() const {
    controller->addRef();
    return std::shared_ptr<const void>(controller, [](const void* c) {
        static_cast<FUnknown*>(const_cast<void*>(c))->release();
    });
}

template <typename Call> tresult NativeKnobView::forward(Call call) {
    // The host may remove or even release the editor from inside the edit a call causes: the knob view
    // and this adapter stay alive until the call has returned.
    const std::shared_ptr<ZRVTesselVST3View> view = knob;
    if (!view) return kResultFalse;
    addRef();
    const tresult result = call(*view);
    release(); // may be the last reference: nothing of this object is touched after it
    return result;
}

tresult PLUGIN_API NativeKnobView::onWheel(float distance) {
    return forward([&](ZRVTesselVST3View& view) {
        return view.hostWheel(static_cast<double>(distance)) ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API NativeKnobView::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    return forward([&](ZRVTesselVST3View& view) {
        return view.hostText(key, keyCode, modifiers) ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API NativeKnobView::onKeyUp(char16 key, int16 keyCode, int16 modifiers) {
    return forward([&](ZRVTesselVST3View& view) {
        return view.handleKey(editor::hostKey(key, keyCode), (modifiers & editor::kHostShift) != 0, false) ? kResultTrue
                                                                                           : kResultFalse;
    });
}

tresult PLUGIN_API NativeKnobView::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    // Widened before subtracting, so rectangles at the ends of the int32 range cannot overflow.
    const std::int64_t pixelWidth = std::int64_t{newSize->right} - newSize->left;
    const std::int64_t pixelHeight = std::int64_t{newSize->bottom} - newSize->top;
    // The size rules hold for the editor's points; the host's rectangle is in pixels.
    const std::int64_t width = pixelScale == 1 ? pixelWidth : std::llround(static_cast<double>(pixelWidth) / pixelScale);
    const std::int64_t height = pixelScale == 1 ? pixelHeight : std::llround(static_cast<double>(pixelHeight) / pixelScale);
    if (width < kMinWidth || width > kMaxWidth || height < kMinHeight || height > kMaxHeight)
        return kResultFalse;
    const double proportional = static_cast<double>(width * kDefaultHeight) / kDefaultWidth;
    if (std::fabs(static_cast<double>(height) - proportional) > kAspectTolerance) return kResultFalse;
    rect = *newSize;
    layout(static_cast<int>(width), static_cast<int>(height));
    return kResultOk;
}

tresult PLUGIN_API NativeKnobView::onFocus(TBool state) {
    return forward([&](ZRVTesselVST3View& view) {
        view.hostFocus(state != 0);
        return kResultOk;
    });
}

tresult PLUGIN_API NativeKnobView::canResize() {
    return kResultFalse;
}

tresult PLUGIN_API NativeKnobView::checkSizeConstraint(ViewRect* proposed) {
    if (proposed == nullptr) return kInvalidArgument;
    const auto width = static_cast<int32>(std::lround(kDefaultWidth * pixelScale));
    const auto height = static_cast<int32>(std::lround(kDefaultHeight * pixelScale));
    // No rectangle with such an origin can hold the size.
    if (proposed->left > std::numeric_limits<int32>::max() - width ||
        proposed->top > std::numeric_limits<int32>::max() - height)
        return kInvalidArgument;
    proposed->right = proposed->left + width;
    proposed->bottom = proposed->top + height;
    return kResultOk;
}

void NativeKnobView::layout(int width, int height) {
    const double w = width;
    const double h = height;
    const double knobHeight = w / -editor::kEditorWidth * editor::kHeaderBarHeight + h;
    if (container) container->setFrameSize({w, h});
    if (x11Parent) x11Parent->setSize({w, h});
    if (knob) knob->setFrame({0, 0, w, knobHeight});
    if (header) header->headerView()->setFrame({0, knobHeight, w, h - knobHeight});
}

IPlugView* makeKnobView(KnobClient& client, FUnknown* controller, platform::ThreadId uiThread) {
    if (controller == nullptr) return nullptr;
    try {
        return new NativeKnobView(client, controller, uiThread);
    } catch (...) {
        return nullptr;
    }
}

} // namespace zrv::monodial
