#pragma once
// The vision-mode table of "Attributes\VisionModeButes.txt": vision modes with
// their default texture state, and texture states summarised into the few
// render-state facts the renderer acts on (TextureStateRecord).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drev::assets {

class VFS;

struct TextureStateRecord {
  char name[16] = {};              // at most 15 characters
  uint8_t select_arg_marker = 0;   // a colour operation selects its first argument
  uint8_t fog_off_marker = 0;      // fog enable set to 0
  uint32_t feature_flags = 0;      // kTexState* bits
};

// Feature flags of a TextureStateRecord.
enum : uint32_t {
  kTexStateColorOp = 0x01,      // texture-stage colour operation other than select-arg1
  kTexStateColorArgs = 0x02,    // texture-stage colour arguments
  kTexStateBlend = 0x04,        // source/destination blend, alpha blending
  kTexStateFog = 0x08,          // fog enabled, fog colour, table mode, start, end
  kTexStateOther = 0x10,
};

struct ViewModeOverride {
  char vision_mode[16] = {};
  char texture_state[16] = {};
};

struct VisionModeRecord {
  std::string name;
  std::string default_texture_state;
};

class VisionModeTable {
 public:
  // Reads and parses the file through the VFS; returns whether any texture state was read.
  bool Load(const VFS& vfs);
  // Parses file text directly (what Load does after reading).
  bool LoadFromText(std::string_view text);
  // The texture state that applies to a texture in a vision mode; all zero when none.
  TextureStateRecord ResolveTextureState(const ViewModeOverride* overrides, size_t count,
                                         const char* vision_mode) const;

  const std::vector<VisionModeRecord>& Modes() const { return modes_; }
  const std::vector<TextureStateRecord>& TextureStates() const { return texture_states_; }
  bool HasStates() const { return has_states_; }

 private:
  std::vector<VisionModeRecord> modes_;
  std::vector<TextureStateRecord> texture_states_;
  bool has_states_ = false;
};

inline constexpr const char* kVisionModeFile = "Attributes\\VisionModeButes.txt";

// Reads the "ViewModes" command of a texture's command string into pairs.
size_t ParseViewModes(const char* text, size_t max_length, ViewModeOverride* out, size_t capacity);
// Drops "//" to the end of the line and "/* */" blocks (quotes get no special treatment).
std::string StripVisionComments(std::string_view text);

}  // namespace drev::assets
