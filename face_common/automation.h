// Sample-accurate application of the host's Bypass and Amount points within one block: the block is cut
// at every point offset and each segment is handed on with the values in force. Audio thread; allocates
// nothing, never throws. Knows nothing of VST3: a point source is any callable
// bool(int32 index, int32& offset, double& value).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zrv::monodial {

// The next usable point of one parameter: read without error, offset in 0 ... samples, finite value.
template <typename Read>
class PointCursor {
public:
    PointCursor(Read read, std::int32_t count, std::int32_t samples) : read(read), count(count), samples(samples) {
        advance();
    }
    bool pending() const { return hasPoint; }
    std::int32_t offset() const { return pointOffset; }
    double value() const { return pointValue; }
    void advance() {
        hasPoint = false;
        while (index < count) {
            std::int32_t at = -1;
            double v = 0.0;
            const bool ok = read(index++, at, v);
            if (ok && at >= 0 && at <= samples && std::isfinite(v)) {
                pointOffset = at;
                pointValue = v;
                hasPoint = true;
                return;
            }
        }
    }

private:
    Read read;
    std::int32_t count;
    std::int32_t samples;
    std::int32_t index = 0;
    std::int32_t pointOffset = 0;
    double pointValue = 0.0;
    bool hasPoint = false;
};

// Hosts that keep parameters in single precision send our own Amount back rounded to float, through
// setParamNormalized and as a parameter point. Such an echo is the value we already have, not a change
// from outside: it neither replaces the exact value nor counts as a change (which would void the editor's
// undo records for it).
inline double withoutFloatEcho(double incoming, double current) {
    return incoming != current && incoming == static_cast<double>(static_cast<float>(current)) ? current : incoming;
}

struct AutomationResult {
    double amount;
    bool bypass;
    bool amountChanged; // some Amount point changed the Amount
    bool bypassToggled; // some Bypass point toggled the Bypass
};

// Walks the block from the starting values. At each position every pending Bypass point, then every Amount
// point, whose offset has been reached is applied (Bypass on for >= 0.5, Amount clamped to 0 ... 1); the
// segment then runs to the next pending offset or the block end. `segment(start, length, amount, bypass)`
// is called for each non-empty segment; points at the block end take effect from the next block.
template <typename BypassCursor, typename AmountCursor, typename Segment>
AutomationResult walkAutomation(BypassCursor& bypassPoints, AmountCursor& amountPoints, std::int32_t samples,
                                double amount, bool bypass, Segment&& segment) {
    AutomationResult result{amount, bypass, false, false};
    for (std::int32_t p = 0;;) {
        while (bypassPoints.pending() && bypassPoints.offset() <= p) {
            const bool on = bypassPoints.value() >= 0.5;
            if (on != result.bypass) result.bypassToggled = true;
            result.bypass = on;
            bypassPoints.advance();
        }
        while (amountPoints.pending() && amountPoints.offset() <= p) {
            const double value = withoutFloatEcho(std::clamp(amountPoints.value(), 0.0, 1.0), result.amount);
            if (value != result.amount) result.amountChanged = true;
            result.amount = value;
            amountPoints.advance();
        }
        if (p >= samples) break;
        std::int32_t end = samples;
        if (bypassPoints.pending()) end = std::min(end, bypassPoints.offset());
        if (amountPoints.pending()) end = std::min(end, amountPoints.offset());
        segment(p, end - p, result.amount, result.bypass);
        p = end;
    }
    return result;
}

} // namespace zrv::monodial
