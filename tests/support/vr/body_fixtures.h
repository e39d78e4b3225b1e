#pragma once
// Parsed models for the VR body and hands tests: the synthetic humanoid skeleton with the
// body's named nodes and the player-view hands, read back through the model reader.
#include <memory>

#include "engine/world/model_asset.h"
#include "support/world/model_writer.h"

namespace drev::test {

// The spec written and read back; fails the calling test when it does not parse.
std::unique_ptr<compat::ModelAsset> ParsedModel(const ModelFileSpec& spec);

}  // namespace drev::test
