// The knob view's value entry field: a plain text field of its own class, so it can be told apart from
// other fields (tests and the snapshot tool find it by type). UI thread only.
#pragma once

#include "platform/ui/text_field.h"

namespace zrv::monodial::editor {

class ZRVTesselVST3Entry : public platform::TextField {
public:
    using platform::TextField::TextField;
};

} // namespace zrv::monodial::editor
