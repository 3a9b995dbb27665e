// A minimal artwork set for editor tests, written once per process into a temporary bundle directory:
// every image the skin loads, at the sizes it checks, in flat colours. Keeps behaviour tests independent
// of the generated artwork.
#pragma once

#include "platform/bundle.h"

namespace zrv::monodial::editor {

const platform::Bundle& testArtworkBundle();

} // namespace zrv::monodial::editor
