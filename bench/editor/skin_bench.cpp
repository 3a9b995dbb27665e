// Cost of painting the knob face at 1x and 2x: from the rotor cache (power or value lettering changes, a
// redraw at rest) and with a new rotor angle every time (a drag), and the rotor generation alone.
#include "editor/skin.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using zrv::monodial::editor::Skin;
namespace platform = zrv::platform;

struct Face {
    Skin skin;
    std::vector<std::uint8_t> pixels;
    std::unique_ptr<platform::GraphicsContext> ctx;

    explicit Face(int scale) {
        if (!skin.load(platform::Bundle(ZRV_BENCH_BUNDLE))) return;
        const int w = 262 * scale, h = 221 * scale;
        pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        ctx = platform::GraphicsContext::overBitmap(pixels.data(), w, h, w * 4);
        ctx->translate(0, h);
        ctx->scale(scale, -scale);
    }
};

void paintCached(benchmark::State& state) {
    Face face(static_cast<int>(state.range(0)));
    if (!face.ctx) return state.SkipWithError("no artwork");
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

BENCHMARK(paintCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(paintNewAngle)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(rotorOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
