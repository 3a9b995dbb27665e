/*
 * Hands the parameter's text conversion in both directions to knob_policy, so the text the host
 * shows and the text it sends back follow one set of rules over the same plain range.
 */
#include "plugin/amount_parameter.h"

#include "face_common/knob_policy.h"

namespace zrv::monodial {

using namespace Steinberg;
using namespace Steinberg::Vst;

AmountParameter::AmountParameter(const TChar* title, ParamID tag)
    : RangeParameter(title, tag, STR16(""), knob_policy::kMinPlain, knob_policy::kMaxPlain, 0.0, 0, ParameterInfo::kCanAutomate, kRootUnitId,
                     nullptr) {
    setPrecision(1);
}

void AmountParameter::toString(ParamValue normalized, String128 string) const {
    if (string == nullptr) return;
    // String128 holds 128 UTF-16 units, hence the limit.
    knob_policy::format(normalized, reinterpret_cast<char16_t*>(string), 128);
}

bool AmountParameter::fromString(const TChar* string, ParamValue& normalized) const {
    return knob_policy::parse(reinterpret_cast<const char16_t*>(string), normalized);
}

} // namespace zrv::monodial
