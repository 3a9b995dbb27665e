#include "editor/host_parent.h"

#include <algorithm>
#include <vector>

namespace zrv::monodial::editor {

namespace {

// Few parents live at a time; a vector keeps lookups allocation-free.
std::vector<HostParent*>& registry() {
    static std::vector<HostParent*> parents;
    return parents;
}

} // namespace

HostParent::HostParent() {
    registry().push_back(this);
}

HostParent::~HostParent() {
    std::erase(registry(), this);
}

HostParent* findHostParent(void* handle) {
    const auto& parents = registry();
    const auto it = std::find(parents.begin(), parents.end(), static_cast<HostParent*>(handle));
    return it != parents.end() ? *it : nullptr;
}

} // namespace zrv::monodial::editor
