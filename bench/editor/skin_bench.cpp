// Cost of painting the knob face at 1x and 2x: from the rotor cache (power or value lettering changes, a
// redraw at rest) and with a new rotor angle every time (a drag), and the rotor generation alone; and a
// redraw of the whole editor with a huge clipboard pasted into the value field.
#include "editor/skin.h"

#include "editor/headless_host.h"
#include "editor/native_knob_view.h"
#include "editor/zrv_tessel_vst3_view.h"
#include "platform/ui/field_editor.h"
#include "plugin/effect.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using zrv::monodial::editor::Skin;
namespace platform = zrv::platform;

// Owns the loaded skin, the bitmap and a context drawing into it. ctx stays null when the artwork
// fails to load, so callers test it before painting. pixels is declared before ctx because the
// context writes into that memory, and members are destroyed in reverse order.
struct Face {
    Skin skin;
    std::vector<std::uint8_t> pixels;
    std::unique_ptr<platform::GraphicsContext> ctx;

    explicit Face(int scale) {
        if (!skin.load(platform::Bundle(ZRV_BENCH_BUNDLE))) return;
        const int w = 262 * scale, h = 221 * scale;
        // Four bytes per pixel: at scale 2 the bitmap is 524 by 442 with rows of 2096 bytes.
        pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        ctx = platform::GraphicsContext::overBitmap(pixels.data(), w, h, w * 4);
        // Turns the y axis over: at scale 2, y = 0 lands on 442 and y = 221 on 0.
        ctx->translate(0, h);
        ctx->scale(scale, -scale);
    }
};

void paintCached(benchmark::State& state) {
    Face face(static_cast<int>(state.range(0)));
    if (!face.ctx) return state.SkipWithError("no artwork");
    // Fills the rotor cache before timing starts. The loop keeps the value at 0.7 and changes only
    // the power flag, so this should remain the only rotor generation, which the check after the
    // loop confirms.
    face.skin.paint(*face.ctx, 0.7, true, true, false);
    bool on = true;
    for (auto _ : state) {
        face.skin.paint(*face.ctx, 0.7, on, true, false);
        on = !on;
        face.ctx->flush();
    }
    if (face.skin.rotorGenerations() != 1) state.SkipWithError("rotor regenerated");
}

void paintNewAngle(benchmark::State& state) {
    Face face(static_cast<int>(state.range(0)));
    if (!face.ctx) return state.SkipWithError("no artwork");
    double value = 0.1;
    for (auto _ : state) {
        face.skin.paint(*face.ctx, value, true, true, false);
        face.ctx->flush();
        // Steps through about 800 values before wrapping, so no two successive paints share an
        // angle.
        value = value < 0.9 ? value + 0.001 : 0.1;
    }
}

void rotorOnly(benchmark::State& state) {
    Face face(1);
    if (!face.ctx) return state.SkipWithError("no artwork");
    double degrees = -100.0;
    for (auto _ : state) {
        face.skin.drawRotor(*face.ctx, degrees);
        degrees = degrees < 100.0 ? degrees + 0.1 : -100.0;
    }
}

// The host's UI thread redraws the editor while the value field holds what a 4 MiB paste left in it.
void redrawWithFullEntryField(benchmark::State& state) {
    using namespace Steinberg;
    auto* effect = new zrv::monodial::Effect();
    effect->initialize(nullptr);
    {
        // The inner scope destroys the host before the effect is terminated.
        zrv::monodial::editor::HeadlessHost host({262, 247});
        IPlugView* view = effect->createView("editor");
        auto* adapter = static_cast<zrv::monodial::editor::NativeKnobView*>(view);
        adapter->setArtworkBundle(platform::Bundle(ZRV_BENCH_BUNDLE));
        if (view->attached(host.handle(), kPlatformTypeX11EmbedWindowID) == kResultOk) {
            auto* knob = adapter->knobView();
            adapter->containerView()->setFrameSize({262, 247});
            knob->setFrame({0, 0, 262, 221});
            // Sends a click count of 1 and then 2, a double-click, which has to open the entry
            // field for the paste below.
            for (int clicks = 1; clicks <= 2; ++clicks) {
                host.backend().mouseDown(*knob, {133, 192}, 0, clicks);
                host.backend().mouseUp(*knob, {133, 192});
            }
            platform::FieldEditor* editor =
                knob->openEntryField() != nullptr ? knob->openEntryField()->currentEditor() : nullptr;
            if (editor == nullptr) {
                state.SkipWithError("no entry field");
            } else {
                // 4 << 20 is 4,194,304 digits; the units counter reports how much text the field
                // holds after the paste.
                host.backend().memoryPasteboard().setString(std::string(4 << 20, '7'));
                editor->paste();
                state.counters["units"] = static_cast<double>(editor->text().size());
                for (auto _ : state) {
                    // Marks the field dirty on each pass so that render has it to redraw.
                    knob->openEntryField()->setNeedsDisplay();
                    benchmark::DoNotOptimize(host.backend().render(host.window()));
                }
            }
            // Pairs with the successful attached call, while release below runs on both paths.
            view->removed();
        } else {
            state.SkipWithError("no editor");
        }
        view->release();
    }
    effect->terminate();
    effect->release();
}

BENCHMARK(paintCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(paintNewAngle)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(rotorOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(redrawWithFullEntryField)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
