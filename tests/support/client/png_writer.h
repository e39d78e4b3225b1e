#pragma once
// Writes PNG images for tests from RGBA pixels (R<<24 | G<<16 | B<<8 | A, rows top first).
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

std::string WritePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

}  // namespace drev::test
