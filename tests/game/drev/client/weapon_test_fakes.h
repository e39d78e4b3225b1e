#pragma once
// The player-view weapon's stand-ins: a client engine interface that keeps each created object
// (file, skins, flags, animations, user flags, place) and answers segment queries from a
// script, a shell stand-in and a model service that record what the weapon model asks, a HUD
// font, and made-up weapon data beside the minimal data.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drev/client/game_client_shell.h"
#include "drev/client/hud_font.h"
#include "model_manager.h"
#include "shell_test_client.h"
#include "support/assets/bute_builder.h"
#include "support/game_shared/game_data_writer.h"
#include "drev/client/weapon_model.h"

namespace drev::test {

// Ids of the made-up data (after the minimal data's records).
namespace wd {
constexpr int32_t kSidearm = 4, kLuger = 5, kDagger = 6, kPineapple = 7, kSunglasses = 8, kZippo = 9, kWinch = 10,
                  kBottomless = 11, kScoped = 12;
constexpr int32_t kRounds = 7, kBlade = 8, kFrag = 9, kFilm = 10, kFlame = 11, kMelee = 12, kHook = 13;
constexpr int32_t kSuppressor = 2, kLongScope = 3, kShortScope = 4, kShadesScope = 5, kLaser = 6, kLateScope = 64;
constexpr int32_t kSidearmName = 500, kRoundsName = 501;
}  // namespace wd

// The minimal weapons with the made-up ones after them.
inline std::string PlayerWeaponsText() {
  ButeBuilder b;
  b.Tag("Mod2").Str("Name", "Suppressor").Num("Type", 0).Str("Socket", "Silencer").Str("AttachModel",
                                                                                       "Guns\\Suppressor.abc");
  b.Tag("Mod3")
      .Str("Name", "LongScope")
      .Num("Type", 2)
      .Num("ZoomLevel", 2)
      .Str("Socket", "Scope")
      .Str("AttachModel", "Guns\\LongScope.abc")
      .Str("AttachSkin", "Guns\\LongScope.dtx");
  b.Tag("Mod4").Str("Name", "ShortScope").Num("Type", 2).Num("ZoomLevel", 1).Str("Socket", "Scope").Str(
      "AttachModel", "Guns\\ShortScope.abc");
  b.Tag("Mod5")
      .Str("Name", "Sunglasses Scope")
      .Num("Type", 2)
      .Str("ZoomInSound", "Snd\\ZoomIn.wav")
      .Str("ZoomOutSound", "Snd\\ZoomOut.wav");
  b.Tag("Mod6").Str("Name", "Laser").Num("Type", 1).Str("Socket", "Laser").Str("AttachModel", "Guns\\Laser.abc");
  for (int i = 7; i < 64; ++i) b.Tag("Mod" + std::to_string(i)).Str("Name", "Filler" + std::to_string(i)).Num("Type", 1);
  b.Tag("Mod64").Str("Name", "LateScope").Num("Type", 2).Num("ZoomLevel", 2).Str("Socket", "Scope").Str(
      "AttachModel", "Guns\\LateScope.abc");
  b.Tag("Ammo7")
      .Str("Name", "Rounds")
      .Num("NameId", wd::kRoundsName)
      .Num("Type", 0)
      .Num("InstDamageType", 2)
      .Num("Priority", 1)
      .Str("SmallIcon", "Icons\\Rounds.pcx");
  b.Tag("Ammo8").Str("Name", "Blade").Num("Type", 0).Num("InstDamageType", 13);
  b.Tag("Ammo9").Str("Name", "Frag").Num("Type", 1).Str("ProjectileFXName", "Grenade");
  b.Tag("Ammo10").Str("Name", "Film").Num("Type", 3).Num("InstDamageType", 27);
  b.Tag("Ammo11").Str("Name", "Flame").Num("Type", 3).Num("InstDamageType", 26);
  b.Tag("Ammo12").Str("Name", "Melee").Num("Type", 0).Num("InstDamageType", 13);
  b.Tag("Ammo13").Str("Name", "Hook").Num("Type", 3).Num("InstDamageType", 30);
  b.Tag("Weapon4")
      .Str("Name", "Sidearm")
      .Num("NameId", wd::kSidearmName)
      .Numbered("AmmoName", {"Rounds"})
      .Numbered("ModName", {"Suppressor", "LateScope", "ShortScope", "LongScope", "Laser"})
      .Num("ShotsPerClip", 8)
      .Num("FireDelay", 250)
      .Num("MaxPerturb", 40)
      .Num("Range", 4000)
      .Num("AniType", 1)
      .Num("EnvironmentMap", 1)
      .Vec("MuzzlePos", 0, 2, 10)
      .Str("PVModel", "Guns\\Sidearm_pv.abc")
      .Str("PVSkin", "Guns\\Sidearm.dtx")
      .Str("FireSnd", "Snd\\Bang.wav")
      .Str("SilencedFireSnd", "Snd\\Pfft.wav")
      .Str("AltFireSnd", "Snd\\Hush.wav")
      .Str("DryFireSnd", "Snd\\Click.wav")
      .Numbered("ReloadSnd", {"Snd\\Clack.wav"}, 1);
  b.Tag("Weapon5").Str("Name", "Luger").Numbered("AmmoName", {"Rounds"}).Num("ShotsPerClip", 8).Num("MaxPerturb", 40);
  b.Tag("Weapon6")
      .Str("Name", "Dagger")
      .Numbered("AmmoName", {"Blade"})
      .Str("PVModel", "Guns\\Dagger_pv.abc")
      .Str("PVSkin", "Hands");
  b.Tag("Weapon7").Str("Name", "Pineapple").Numbered("AmmoName", {"Frag"}).Num("ShotsPerClip", 1).Str(
      "PVModel", "Guns\\Pineapple_pv.abc").Str("FireSnd", "Snd\\Toss.wav");
  b.Tag("Weapon8")
      .Str("Name", "Sunglasses")
      .Num("Gadget", 1)
      .Numbered("AmmoName", {"Film"})
      .Numbered("ModName", {"Sunglasses Scope"})
      .Num("InfiniteAmmo", 1)
      .Num("Range", 100000)
      .Str("PVModel", "Guns\\Shades_pv.abc");
  b.Tag("Weapon9").Str("Name", "Zippo").Num("Gadget", 1).Numbered("AmmoName", {"Flame"}).Num("InfiniteAmmo", 1).Num(
      "Range", 200);
  b.Tag("Weapon10").Str("Name", "Winch").Num("Gadget", 1).Numbered("AmmoName", {"Hook"}).Num("InfiniteAmmo", 1).Num(
      "Range", 1000);
  b.Tag("Weapon11").Str("Name", "Bottomless").Numbered("AmmoName", {"Rounds"}).Num("InfiniteAmmo", 1).Num(
      "ShotsPerClip", 8);
  b.Tag("Weapon12")
      .Str("Name", "Scoped")
      .Numbered("AmmoName", {"Rounds"})
      .Numbered("ModName", {"ShortScope"})
      .Num("ShotsPerClip", 8)
      .Str("PVModel", "Guns\\Scoped_pv.abc");
  return MinimalWeaponsText() + b.Text();
}

// Objects the weapon model makes, by handle from 100 on.
struct TestObject {
  ObjectCreateStruct ocs;
  uint32_t flags = 0;
  uint32_t userFlags = 0;
  KRVector position;
  KRRotation rotation;
  KRVector scale{1, 1, 1};
  std::vector<std::string> animations;  // their names, index = position
  uint32_t animation = 0xFFFFFFFFu;
  bool looping = false;
  bool done = false;
  int restarts = 0;
};

class WeaponTestClient : public ShellTestClient {
 public:
  ObjectHandle* CreateObject(ObjectHandle* out, ObjectCreateStruct* ocs) override {
    if (refuseObjects) {
      *out = 0;
      return out;
    }
    const ObjectHandle h = next++;
    TestObject& o = objects[h];
    o.ocs = *ocs;
    o.flags = ocs->flags;
    o.animations = animationsFor[ocs->fileName];
    *out = h;
    return out;
  }
  KRRESULT RemoveObject(ObjectHandle h) override {
    objects.erase(h);
    removed.push_back(h);
    return KR_OK;
  }
  TestObject* Find(ObjectHandle h) {
    auto it = objects.find(h);
    return it == objects.end() ? nullptr : &it->second;
  }
  uint32_t GetObjectFlags(ObjectHandle h) override { return Find(h) ? Find(h)->flags : 0; }
  void SetObjectFlags(ObjectHandle h, uint32_t flags) override {
    if (TestObject* o = Find(h)) o->flags = flags;
  }
  KRRESULT GetObjectUserFlags(ObjectHandle h, uint32_t* flags) override {
    *flags = Find(h) ? Find(h)->userFlags : 0;
    return Find(h) ? KR_OK : KR_ERROR;
  }
  KRRESULT GetObjectPos(ObjectHandle h, KRVector* pos) override {
    *pos = Find(h) ? Find(h)->position : KRVector{};
    return KR_OK;
  }
  KRRESULT GetObjectRotation(ObjectHandle h, KRRotation* rot) override {
    *rot = Find(h) ? Find(h)->rotation : KRRotation{};
    return KR_OK;
  }
  void SetObjectScale(ObjectHandle h, const KRVector* scale) override {
    if (TestObject* o = Find(h); o && scale) o->scale = *scale;
  }
  void GetObjectScale(ObjectHandle h, KRVector* scale) override { *scale = Find(h) ? Find(h)->scale : KRVector{1, 1, 1}; }
  uint32_t GetAnimIndex(ObjectHandle h, const char* name) override {
    TestObject* o = Find(h);
    for (size_t i = 0; o && i < o->animations.size(); ++i)
      if (o->animations[i] == name) return static_cast<uint32_t>(i);
    return 0xFFFFFFFFu;
  }
  void SetModelAnimation(ObjectHandle h, uint32_t index) override {
    if (TestObject* o = Find(h)) o->animation = index, o->done = false;
  }
  uint32_t GetModelAnimation(ObjectHandle h) override { return Find(h) ? Find(h)->animation : 0xFFFFFFFFu; }
  KRRESULT ResetModelAnimation(ObjectHandle h) override {
    if (TestObject* o = Find(h)) ++o->restarts, o->done = false;
    return KR_OK;
  }
  void SetModelLooping(ObjectHandle h, uint32_t looping) override {
    if (TestObject* o = Find(h)) o->looping = looping != 0;
  }
  uint32_t IsModelAnimDone(ObjectHandle h) override { return Find(h) && Find(h)->done ? 1 : 0; }
  // The name of the object's current animation ("" none).
  std::string Playing(ObjectHandle h) {
    TestObject* o = Find(h);
    return o && o->animation < o->animations.size() ? o->animations[o->animation] : "";
  }

  // Segment queries: the scripted answer; the filter is asked about the hit object.
  uint32_t IntersectSegment(IntersectQuery* query, IntersectInfo* info) override {
    queries.push_back(*query);
    if (!hit) return 0;
    if (query->filter && !query->filter(hitObject, query->userData)) return 0;
    info->object = hitObject;
    info->point = hitPoint;
    return 1;
  }

  SurfaceHandle CreateSurface(uint32_t width, uint32_t height) override {
    if (refuseSurfaces) return 0;
    surfaces[nextSurface] = {width, height};
    return nextSurface++;
  }
  KRRESULT DeleteSurface(SurfaceHandle s) override {
    surfaces.erase(s);
    return KR_OK;
  }
  // The clock runs on by `clockPerRead` seconds after each read, as a real one does while the
  // code between two reads works.
  float GetTime() override {
    const float now = time;
    time += clockPerRead;
    return now;
  }

  std::map<std::string, std::vector<std::string>> animationsFor;
  std::map<ObjectHandle, TestObject> objects;
  ObjectHandle next = 100;
  bool refuseObjects = false;
  std::vector<IntersectQuery> queries;
  bool hit = false;
  ObjectHandle hitObject = 0;
  KRVector hitPoint;
  std::map<SurfaceHandle, std::pair<uint32_t, uint32_t>> surfaces;
  SurfaceHandle nextSurface = 1;
  bool refuseSurfaces = false;
  float clockPerRead = 0;
};

class FakeWeaponHost : public WeaponModelHost {
 public:
  int32_t GetOwnedAmmoCount(int32_t ammo) override {
    auto it = ammo_.find(ammo);
    return it == ammo_.end() ? -1 : it->second;
  }
  bool IsModOwned(int32_t mod) override { return mods.count(mod) != 0; }
  void OnWeaponEmpty() override { ++emptied; }
  void SetSunglassMode(int32_t mode) override { sunglassMode = mode; }
  bool IsCrosshairDynamic() override { return dynamic; }
  bool GetAmmoSwitchHold(float* progress) override {
    *progress = holdProgress;
    return hold;
  }
  IHudFont* GetHudFont() override { return font; }
  void GetViewAngles(float* p, float* y) override { *p = pitch, *y = yaw; }
  float GetSpeedFraction() override { return speed; }
  bool IsRunning() override { return running; }
  bool IsOnZipCord() override { return onZip; }
  void StartZipCord(ObjectHandle target) override { zipTargets.push_back(target); }
  int32_t GetPlayerModelStyle() override { return 0; }
  int32_t GetMissionIndex() override { return mission; }
  bool IsInWorld() override { return inWorld; }
  int32_t GetPlayerState() override { return playerState; }
  bool IsCinematicLive() override { return cinematic; }

  void SetAmmo(int32_t ammo, int32_t count) { ammo_[ammo] = count; }

  std::map<int32_t, int32_t> ammo_;
  std::set<int32_t> mods;
  int emptied = 0;
  int32_t sunglassMode = -9;
  bool dynamic = true;
  bool hold = false;
  float holdProgress = 0;
  IHudFont* font = nullptr;
  float pitch = 0, yaw = 0, speed = 0;
  bool running = false, onZip = false;
  std::vector<ObjectHandle> zipTargets;
  int32_t mission = 0;
  bool inWorld = true;
  int32_t playerState = PS_ALIVE;
  bool cinematic = false;
};

// A font of 6 x 8 pixels a character that records its draws.
class FakeHudFont : public IHudFont {
 public:
  void GetTextExtent(const char* text, int32_t* width, int32_t* height) override {
    *width = 6 * static_cast<int32_t>(std::strlen(text));
    *height = 8;
  }
  void DrawString(SurfaceHandle surface, int32_t x, int32_t y, const char* text, uint32_t colour, int32_t) override {
    draws.push_back({surface, x, y, text, colour});
  }
  struct Draw {
    SurfaceHandle surface;
    int32_t x, y;
    std::string text;
    uint32_t colour;
  };
  std::vector<Draw> draws;
};

// Sockets by object file name; the main tracker's key commands by animation name.
class FakeViewModels : public ViewModelService {
 public:
  explicit FakeViewModels(WeaponTestClient& client) : client_(client) {}
  bool FindSocket(ObjectHandle object, const char* socket) override {
    TestObject* o = client_.Find(object);
    if (!o) return false;
    for (const std::string& s : sockets[o->ocs.fileName])
      if (s == socket) return true;
    return false;
  }
  AnimTracker* GetMainTracker(ObjectHandle object) override {
    tracker_.object = object;
    return client_.Find(object) ? &tracker_ : nullptr;
  }
  bool SeekToKeyCommand(AnimTracker* tracker, const char* word) override {
    const std::string playing = client_.Playing(tracker->object);
    seeks.push_back(playing + ":" + word);
    for (const std::string& key : keys[playing]) {
      if (key.rfind(word, 0) == 0 && (key.size() == std::strlen(word) || key[std::strlen(word)] == ' ')) {
        pending = key;
        return true;
      }
    }
    return false;
  }
  void ApplyPendingSeek(AnimTracker*) override {
    applied.push_back(pending);
    pending.clear();
  }

  std::map<std::string, std::vector<std::string>> sockets;
  std::map<std::string, std::vector<std::string>> keys;
  std::vector<std::string> seeks, applied;
  std::string pending;

 private:
  WeaponTestClient& client_;
  AnimTracker tracker_;
};

}  // namespace drev::test
