#pragma once
// The snapshot producer's view of the client world: the client object table of the engine
// server, its sky and console values, and the model service (published tracker samples,
// render animation clocks, model bounds, socket placement). The engine client's per-entry
// extraction (trackers, node poses, particles, lines, polygrids, canvases) is installed by
// the application; without it the first entry logs it as unavailable. Sunlight is probed
// in the collision world (the world hull and the world-model blockers). While a world
// renderer draws, the fog block starts from the loaded world's own fog and the texture pan
// comes from the engine client's first global pan.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/base/log_once.h"
#include "render/frame/reuse_list.h"
#include "render/frame/snapshot_producer.h"

namespace drev::compat {
struct KRObject;
class EngineClient;
}

namespace drev::render {
struct WorldFogSettings;
}

namespace drev::engine {

class IEngineClientShell;

// KRObject::modelBound of a client object: 0 not bound; kModelBoundAnswered bound with the
// model the render side loaded with its renderer; kModelBoundForClient bound by the client
// from the model service, the render side's answer still to come (its load request goes on).
inline constexpr uint8_t kModelBoundAnswered = 1, kModelBoundForClient = 2;

// The engine client's extraction of one entry's side lists, once it exists.
using SnapshotEntryExtractor = void (*)(const drev::compat::KRObject& object, RenderSnapshotEntry& entry,
                                        RenderSnapshot& snapshot, bool apply_node_control, const Frustum* frusta,
                                        int frustum_count);

class ClientWorldSnapshotSource final : public SnapshotSource {
 public:
  ClientWorldSnapshotSource();
  void SetEntryExtractor(SnapshotEntryExtractor extractor) { extractor_ = extractor; }
  // The producer's record of one client object (handle from the client table).
  static void Describe(drev::compat::KRObject& object, ObjectHandle handle, ProduceObject& out);
  // The client table's handle of an object; 0 without a client world.
  static ObjectHandle HandleOf(const drev::compat::KRObject& object);

  bool HasWorld() override;
  void BeginFrame(uint64_t frame_counter) override;
  ObjectHandle PlayerHandle() override;
  void ApplyModelLoadResult(const ModelLoadResult& result) override;
  // From the process's model service when it has read the file already (the model the game's
  // own calls read), so that the object animates from its first production in view; its
  // request to the render side, which builds the renderer, goes on until answered.
  bool BindClientModel(ProduceObject& object) override;
  void PlaceAttachments(const ProduceQueries& queries) override;
  void PlaceObject(ObjectHandle handle, const KRVector& position, const KRRotation& rotation,
                   const KRVector& scale) override;
  void Gather(std::vector<ProduceObject>& out) override;
  // Advances the clock and keeps the key string it passed (while a client shell's host is
  // set) for DeliverModelKeys.
  void AdvanceAnimClock(ObjectHandle handle, RenderAnimState& state, const drev::compat::ModelAsset& model,
                        float milliseconds) override;
  // After the production: the kept key strings, each split into words, go to the client
  // shell's host (OnModelKey) in the order they were passed, with the client table current.
  // The host may change the client world, so this is never done while objects are walked.
  void DeliverModelKeys();
  size_t PendingModelKeys() const { return model_keys_.size(); }
  void ExtractEntry(const ProduceObject& object, RenderSnapshotEntry& entry, RenderSnapshot& snapshot,
                    bool apply_node_control, const Frustum* frusta, int frustum_count) override;
  // The fog block, when a world renderer draws: the loaded world's fog (SetWorldFog), which
  // the server's fog variables then override.
  bool WorldFog(SnapshotFog* out) override;
  void SetWorldRendererPresent(bool present) { world_renderer_ = present; }
  // At each client world load (main thread): the world file's fog.
  void SetWorldFog(const drev::render::WorldFogSettings& fog);
  // The engine client whose global pan 0 is the snapshot's texture pan (null: none).
  void SetEngineClient(const drev::compat::EngineClient* client) { engine_client_ = client; }
  bool TexturePan(SnapshotTexturePan* out) override;
  bool HasEngineClient() override { return engine_client_ != nullptr; }
  // The client shell's host asked for the screen tint, the interface and the infrared view
  // (null: none, and all three are off).
  void SetShellHost(IEngineClientShell* host) { shell_host_ = host; }
  bool ShellFacts(ShellFrameFacts* out) override;
  bool SunProbeAvailable() override;
  bool SunReaches(const KRVector& point, const float sun_direction[3], float length) override;
  void ForEachServerVar(ServerVarVisitor& visitor) override;
  bool HasServer() override;
  double GameTime() override;
  bool SkyDefinition(SkyDef* out) override;
  size_t SkyObjectNames(RenderSnapshot& snapshot) override;
  // The filled slot and the objects gathered for it, before the slot is published (replay
  // recording).
  using FilledHook = std::function<void(const RenderSnapshot&, const std::vector<ProduceObject>&)>;
  void SetSnapshotFilledHook(FilledHook hook) { filled_hook_ = std::move(hook); }
  void SnapshotFilled(const RenderSnapshot& snapshot) override;

 private:
  SnapshotEntryExtractor extractor_ = nullptr;
  UnavailableNotes unavailable_;  // the engine client's and world renderer's gaps, said once
  bool world_renderer_ = false;
  SnapshotFog world_fog_;
  const drev::compat::EngineClient* engine_client_ = nullptr;
  IEngineClientShell* shell_host_ = nullptr;
  std::vector<std::pair<ObjectHandle, uint32_t>> sky_;
  FilledHook filled_hook_;
  const std::vector<ProduceObject>* gathered_ = nullptr;  // the producer's list of this production
  struct ModelKey {
    ObjectHandle object = 0;
    std::string text;
    void ResetForReuse() {
      object = 0;
      text.clear();
    }
  };
  // Kept records: a key passed in play takes one made ahead, its text storage kept.
  ReuseList<ModelKey> model_keys_, delivering_;
  std::string key_text_;
  std::vector<char> key_words_buffer_;
  std::vector<char*> key_words_;
};

}  // namespace drev::engine
