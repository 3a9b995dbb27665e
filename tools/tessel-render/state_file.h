// Why the effect would refuse a saved state, in words. The effect only answers yes or no; this reads the
// same layout (little-endian: magic "ZRB1", version 1 or 2, Bypass 0 or 1, and from version 2 the
// normalized Amount as a double: 12 or 20 bytes) to tell the user what is wrong with the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrv::render {

// Empty when the bytes look like a state the effect accepts.
std::string stateProblem(const std::vector<std::uint8_t>& bytes);

} // namespace zrv::render
