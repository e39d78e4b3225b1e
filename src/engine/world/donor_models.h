#pragma once
// Shared animations: a model takes over the animations of the child models it names, and
// player models take the death and swimming animations of two donor models when their
// own files lack them. Donors are parsed once per process into a cache of their own.
#include <cstddef>
#include <span>
#include <string>

#include "engine/world/model_asset.h"

namespace drev::assets {
class VFS;
}

namespace drev::compat {

inline constexpr const char* kDeathDonorModel = "chars\\models\\multi\\DeathBase.abc";
inline constexpr const char* kSwimDonorModel = "chars\\models\\scuba_base.abc";

// The parsed donor (cached by lower-cased name, failures too), or null.
const ModelAsset* GetDonorModel(const drev::assets::VFS& vfs, const std::string& name);
// Appends copies of all the donor's animations when both have the same node count.
void AppendDonorAnims(ModelAsset& receiver, const ModelAsset& donor);
// For each name the receiver lacks, a copy of the donor's animation of that name.
void AppendNamedAnims(ModelAsset& receiver, const ModelAsset& donor, std::span<const char* const> names);
// "player_*.abc" in any folder and any case.
bool IsPlayerModelPath(const char* name);
// The animations of the model's child models, looked up beside the model and then at the top.
void AppendChildModelAnims(const drev::assets::VFS& vfs, const char* name, ModelAsset& receiver);
void AddDeathDonorAnims(const drev::assets::VFS& vfs, const char* name, ModelAsset& receiver);
void AddSwimDonorAnims(const drev::assets::VFS& vfs, const char* name, ModelAsset& receiver);
// VORLEN_RETARGET_SHARED: on when it begins with "1"; latched on first use.
bool RetargetSharedEnabled();
// Rescales the translation keys of the animations from index first on to the model's
// bone lengths; rotations and animated (non-rigid) translations are left alone.
void RetargetSharedAnims(ModelAsset& model, size_t first);

// Tests only: forgets every cached donor.
void ResetDonorCacheForTest();

}  // namespace drev::compat
