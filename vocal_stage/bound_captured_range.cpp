/*
 * Looks an identifier up in the captured range table and builds a NormalizedRange from its record.
 * Kind 0 needs the record alone; kind 1 also needs the payload with the same identifier. The range
 * is assembled in a local and copied out last, so a refusal leaves the caller's object untouched.
 */
#include "vocal_stage/bound_captured_range.h"

#include "resonance_core/primitives/forward_power_callback.h"
#include "vocal_stage/captured_parameter_ranges.h"
#include "vocal_stage/captured_power_range_payloads.h"

namespace zrv::ferrin::primitives {

bool make_bound_captured_range(std::uint32_t id, NormalizedRange& range) noexcept {
    const CapturedParameterRange* record = nullptr;
    for (const CapturedParameterRange& entry : captured_parameter_ranges) {
        if (entry.id == id) {
            record = &entry;
            break;
        }
    }
    if (record == nullptr || record->bound != 1) return false;

    NormalizedRange bound;
    if (record->kind == 1) {
        const CapturedPowerRangePayload* payload = nullptr;
        for (const CapturedPowerRangePayload& entry : captured_power_range_payloads) {
            if (entry.id == id) {
                payload = &entry;
                break;
            }
        }
        // A power record without a payload is refused, since the callback would have no constants.
        if (payload == nullptr) return false;
        bound.hasForward = true;
        // For 0x52976EDD, t = 0 gives e^2.9957 = 20 and t = 1 gives e^(6.9078 + 2.9957) = 20000.
        bound.forward = &forward_power_callback;
        // The callback only reads its context; the payload table stays constant.
        bound.forwardContext = const_cast<float*>(payload->constants);
    } else if (record->kind != 0) {
        return false;
    }
    if (record->displayKind != 0) return false;

    bound.minimum = record->minimum;
    bound.maximum = record->maximum;
    bound.step = record->step;
    bound.skew = record->skew;
    bound.symmetric = record->symmetric != 0;
    bound.hasDisplay = false;
    bound.display = nullptr;
    bound.displayContext = nullptr;
    range = bound;
    return true;
}

} // namespace zrv::ferrin::primitives
