/*
 * Builds a model by writing its spec to bytes in memory and parsing them back; a failed parse
 * fails the test without stopping it, and the asset is returned regardless.
 */
#include "support/vr/body_fixtures.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/world/model_reader.h"

namespace drev::test {

std::unique_ptr<compat::ModelAsset> ParsedModel(const ModelFileSpec& spec) {
  const std::string bytes = WriteModelFile(spec);
  auto asset = std::make_unique<compat::ModelAsset>();
  const bool ok = compat::ParseModelFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *asset);
  EXPECT_TRUE(ok) << "the fixture model does not parse";
  return asset;
}

}  // namespace drev::test
