// The host parameter for the Amount: a range parameter from -100 to +100 whose text is the Amount text of
// knob_policy ("Auto" at the centre). Main thread.
#pragma once

#include "public.sdk/source/vst/vstparameters.h"

namespace zrv::monodial {

class AmountParameter : public Steinberg::Vst::RangeParameter {
public:
    AmountParameter(const Steinberg::Vst::TChar* title, Steinberg::Vst::ParamID tag);

    void toString(Steinberg::Vst::ParamValue normalized, Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& normalized) const override;

    OBJ_METHODS(AmountParameter, RangeParameter)
};

} // namespace zrv::monodial
