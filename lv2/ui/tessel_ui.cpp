#include "lv2/ui/tessel_ui.h"

#include "editor/issue_header_slot.h"
#include "editor/x11_host_parent.h"
#include "editor/zrv_tessel_vst3_view.h"

#include "platform/bundle.h"
#include "platform/ui/view.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zrv::monodial::lv2 {

using editor::kEditorHeight;
using editor::kEditorWidth;
using editor::kHeaderBarHeight;

namespace {

constexpr std::int32_t kIssueFormatLv2 = 2;

// The host's feature of that URI, null when not offered (some features, ui:idleInterface among them, carry
// no data, so presence and data are asked apart).
const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return *f;
    return nullptr;
}

const void* feature(const LV2_Feature* const* features, const char* uri) {
    const LV2_Feature* f = findFeature(features, uri);
    return f != nullptr ? f->data : nullptr;
}

} // namespace

TesselUi* TesselUi::instantiate(const char* bundlePath, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features) {
    // Idle calls are the editor's only run loop: a host that does not announce them would show a window
    // that never draws or answers, so it gets no UI (and shows its own controls instead).
    if (bundlePath == nullptr || write == nullptr || widget == nullptr ||
        findFeature(features, LV2_UI__parent) == nullptr ||
        findFeature(features, LV2_UI__idleInterface) == nullptr)
        return nullptr;
    const auto parentWindow = reinterpret_cast<std::uintptr_t>(feature(features, LV2_UI__parent));
    const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));

    auto* ui = new TesselUi;
    ui->client = std::make_shared<PortKnobClient>(write, controller, touch);
    if (!ui->build(parentWindow, bundlePath)) {
        cleanup(ui);
        return nullptr;
    }
    *widget = reinterpret_cast<LV2UI_Widget>(ui->parent->windowId());
    if (resize != nullptr && resize->ui_resize != nullptr) {
        const double scale = ui->parent->scale();
        resize->ui_resize(resize->handle, static_cast<int>(std::lround(kEditorWidth * scale)),
                          static_cast<int>(std::lround(kEditorHeight * scale)));
    }
    return ui;
}

bool TesselUi::build(unsigned long parentWindow, const std::string& bundlePath) {
    parent = editor::X11HostParent::attach(parentWindow, loop, {kEditorWidth, kEditorHeight});
    if (!parent || parent->windowId() == 0) return false;
    const double knobHeight = kEditorHeight - kHeaderBarHeight;
    knob = editor::ZRVTesselVST3View::initWithFrame({0, 0, kEditorWidth, knobHeight}, client.get(), client,
                                                    parent->application(), platform::Bundle(bundlePath));
    header = editor::makeIssueHeader({0, knobHeight, kEditorWidth, kHeaderBarHeight},
                                     editor::kIssueProductTessel, editor::kIssueVersion, kIssueFormatLv2);
    container = std::make_shared<platform::View>(platform::Rect{0, 0, kEditorWidth, kEditorHeight});
    if (!knob || !header || !header->headerView()) return false;

    editor::ZRVTesselVST3View::connectIssueHeader(knob, header);
    // The container is not flipped: the header is the strip along its top edge.
    container->addSubview(knob);
    container->addSubview(header->headerView());
    knob->setFrame({0, 0, kEditorWidth, knobHeight});
    header->headerView()->setFrame({0, knobHeight, kEditorWidth, kHeaderBarHeight});
    parent->parentView().addSubview(container);
    return true;
}

void TesselUi::close() {
    if (closed) return;
    closed = true;
    // As the VST3 adapter's removal: update check, popover and panel first, then the knob view, which
    // closes an open gesture on the way.
    const auto oldHeader = std::move(header);
    const auto oldKnob = std::move(knob);
    const auto oldContainer = std::move(container);
    if (oldHeader) oldHeader->dismiss();
    if (oldKnob) oldKnob->detach();
    if (oldContainer) oldContainer->removeFromSuperview();
    if (client) client->disconnect();
}

TesselUi::~TesselUi() {
    parent.reset();
}

void TesselUi::cleanup(TesselUi* ui) {
    if (ui == nullptr) return;
    ui->close();
    // Inside an idle call (the host answered a write or a touch with cleanup) the X connection is still in
    // use further up the stack: that call frees the rest when it returns.
    if (ui->idleDepth == 0) delete ui;
}

int TesselUi::idle() {
    if (closed) return 1;
    ++idleDepth;
    try {
        client->tick();
        loop.poll();
        if (!closed) parent->pump();
    } catch (...) {
        // Nothing may reach the host; the next idle call tries again.
    }
    --idleDepth;
    if (closed && idleDepth == 0) {
        delete this;
        return 1;
    }
    return 0;
}

void TesselUi::portEvent(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format,
                         const void* buffer) {
    // Control ports speak the float protocol (format 0) only.
    if (closed || format != 0 || bufferSize != sizeof(float) || buffer == nullptr) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    client->portEvent(port, value);
}

} // namespace zrv::monodial::lv2
