#pragma once
// The model service bound to the layers above the engine: the frame composition's render
// animation records and clocks. Built with the model service. (The engine client and its
// snapshot extraction sit on the model service and call it themselves.)
#include <cstdint>
#include <string>

namespace drev::compat {
class EngineClient;
struct AnimState;
struct ModelAsset;
}  // namespace drev::compat

namespace drev::engine {

// Installs what is in this build (render pools); the client argument is not needed.
void InstallModelServiceHooks(drev::compat::EngineClient* client);
void RemoveModelServiceHooks();
// Producer, main thread, at the start of every produced frame: stamps the client poses
// with the frame number and publishes the last server step's tracker samples.
void BeginModelFrame(uint64_t frame);
// A client world was loaded: client poses and sample maps start empty.
void ResetModelPosesForWorldLoad();
// The render-side clock of a client object's main animation; true with the first key string
// it passed written to `key` (when given).
bool AdvanceRenderAnimClock(drev::compat::AnimState& state, const drev::compat::ModelAsset& model, float milliseconds,
                            std::string* key);

}  // namespace drev::engine
