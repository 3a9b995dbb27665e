// A fresh, initialised effect per test and the small host actions the effect tests repeat.
#pragma once

#include "plugin/effect.h"
#include "tests/plugin/vst3_test_objects.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <vector>

namespace zrv::monodial {

using namespace Steinberg;
using namespace Steinberg::Vst;

class EffectTest : public ::testing::Test {
protected:
    // The effect starts with the single reference that new gives it, and the fixture owns that
    // reference. If initialize fails, the fatal assertion makes gtest skip the test body, but
    // TearDown still runs.
    void SetUp() override {
        effect = new Effect();
        ASSERT_EQ(effect->initialize(nullptr), kResultOk);
    }
    void TearDown() override {
        effect->terminate();
        effect->release();
    }

    // The arguments are in a different order from the fields of ProcessSetup, which begins with
    // mode and sample size. A test that names neither gets an offline, 32-bit set-up.
    tresult setup(double rate, int32 maxBlock, int32 mode = kOffline, int32 sampleSize = kSample32) {
        ProcessSetup s{mode, sampleSize, maxBlock, rate};
        return effect->setupProcessing(s);
    }
    tresult arrange(SpeakerArrangement in, SpeakerArrangement out) {
        return effect->setBusArrangements(&in, 1, &out, 1);
    }
    SpeakerArrangement arrangement(BusDirection dir) {
        SpeakerArrangement arr = 0;
        EXPECT_EQ(effect->getBusArrangement(dir, 0, arr), kResultOk);
        return arr;
    }

    // Planar float buffers for one stereo (or mono) bus pair.
    struct Buffers {
        // Every output sample starts at 9.0, so a test can tell untouched output from rendered
        // silence. The pointer arrays hold two entries, so channels must not exceed 2.
        explicit Buffers(int32 channels, int32 samples, float fill = 0.0f)
            : in(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(samples), fill)),
              out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(samples), 9.0f)) {
            for (int32 c = 0; c < channels; ++c) {
                inPointers[c] = in[static_cast<std::size_t>(c)].data();
                outPointers[c] = out[static_cast<std::size_t>(c)].data();
            }
            inputBus.numChannels = outputBus.numChannels = channels;
            inputBus.channelBuffers32 = inPointers;
            outputBus.channelBuffers32 = outPointers;
        }
        // The result points at this object's buses, so the Buffers must outlive it, and later
        // edits to a bus or a channel pointer show through data already handed out. The sample
        // count isn't checked against the allocated length.
        ProcessData data(int32 samples, int32 mode = kOffline, IParameterChanges* changes = nullptr) {
            ProcessData d;
            d.processMode = mode;
            d.symbolicSampleSize = kSample32;
            d.numSamples = samples;
            d.numInputs = d.numOutputs = 1;
            d.inputs = &inputBus;
            d.outputs = &outputBus;
            d.inputParameterChanges = changes;
            return d;
        }
        std::vector<std::vector<float>> in, out;
        float* inPointers[2] = {nullptr, nullptr};
        float* outPointers[2] = {nullptr, nullptr};
        AudioBusBuffers inputBus, outputBus;
    };

    Effect* effect = nullptr;
};

} // namespace zrv::monodial
