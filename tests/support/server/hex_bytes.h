#pragma once
// Hex text of byte strings for golden comparisons ("07 02 01").
#include <cstdint>
#include <string>
#include <vector>

namespace drev::test {

std::string HexBytes(const uint8_t* data, size_t size);
std::string HexBytes(const std::vector<uint8_t>& bytes);
// Parses "07 02 01" (blanks optional) back into bytes.
std::vector<uint8_t> BytesFromHex(const std::string& hex);

}  // namespace drev::test
