// Deterministic test signals and block patterns shared by the engine tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace zrv::monodial::testing {

// Two channels of a constant (zero unless given).
inline std::vector<std::vector<double>> constant(std::size_t length, double value = 0.0) {
    std::vector<std::vector<double>> channels(2);
    for (auto& channel : channels) channel.assign(length, value);
    return channels;
}

// Two channels of uniform noise in -amplitude ... +amplitude.
inline std::vector<std::vector<double>> noise(std::size_t length, std::uint32_t seed, double amplitude = 0.5) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    auto channels = constant(length);
    for (auto& channel : channels)
        for (double& x : channel) x = uniform(generator);
    return channels;
}

// Silence, then a steady sine on both channels: bright and narrow, so the detector rises.
inline std::vector<std::vector<double>> toneAfterSilence(std::size_t length, std::size_t silence, double rate,
                                                         double frequency, double amplitude) {
    auto channels = constant(length);
    for (std::size_t i = silence; i < length; ++i) {
        const double x = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
        channels[0][i] = x;
        channels[1][i] = 0.8 * x;
    }
    return channels;
}

// Quiet noise with bursts of a bright tone: the detector rises and falls, so the chain's drive changes often.
inline std::vector<std::vector<double>> toneBursts(std::size_t length, std::uint32_t seed, double rate,
                                                   std::size_t burst = 6000) {
    auto channels = noise(length, seed, 0.05);
    const auto tone = toneAfterSilence(length, 0, rate, 5000.0, 0.3);
    for (std::size_t i = 0; i < length; ++i)
        if ((i / burst) % 2 == 0)
            for (int c = 0; c < 2; ++c) channels[c][i] += tone[c][i];
    return channels;
}

// Block lengths 1 ... maxBlock in a fixed pseudo-random order, covering `total` samples exactly.
inline std::vector<std::int32_t> blockPattern(std::size_t total, std::int32_t maxBlock, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::int32_t> length(1, maxBlock);
    std::vector<std::int32_t> blocks;
    for (std::size_t done = 0; done < total;) {
        const std::int32_t n = static_cast<std::int32_t>(
            std::min<std::size_t>(total - done, static_cast<std::size_t>(length(generator))));
        blocks.push_back(n);
        done += static_cast<std::size_t>(n);
    }
    return blocks;
}

} // namespace zrv::monodial::testing
