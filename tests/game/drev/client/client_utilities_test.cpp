// The client helpers: the HUD progress ring through the surface fills it makes, weapon
// sounds by kind, object-relative points, the game settings and the VR button name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drev/client/client_utilities.h"
#include "recording_client.h"
#include "drev/shared/sound_mgr.h"
#include "drev/shared/weapon_mgr.h"

namespace {

using drev::test::RecordingClient;

// A fixed-metric font that draws nothing and keeps each request, so a test can work out the
// label's position exactly and check the order of the draws. The surface handle is the one
// argument it doesn't keep.
class RecordingFont : public IHudFont {
 public:
  // Six units a character and ten high whatever the text: "HOLD" measures 24 by 10. The height of
  // 10 is what the label's expected y rests on, so changing it moves the expectations in the ring
  // test.
  void GetTextExtent(const char* text, int32_t* width, int32_t* height) override {
    *width = static_cast<int32_t>(std::strlen(text)) * 6;
    *height = 10;
  }
  void DrawString(SurfaceHandle surface, int32_t x, int32_t y, const char* text, uint32_t colour,
                  int32_t alignment) override {
    draws.push_back({x, y, text, colour, alignment});
  }
  struct Draw {
    int32_t x, y;
    // An owned copy, so the recorded text can still be compared after the caller's buffer is gone.
    std::string text;
    uint32_t colour;
    int32_t alignment;
  };
  std::vector<Draw> draws;
};

TEST(ProgressRingTest, LitDotsAndLabel) {
  struct Case {
    float fraction;
    int lit;
    uint32_t labelColour;
  } cases[] = {{0.97f, 16, 0xffc020}, {0.03f, 0, 0xffffff}, {0.5f, 8, 0xffffff}, {1.5f, 16, 0xffc020}, {-1, 0, 0xffffff}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    RecordingClient client;
    RecordingFont font;
    DrawProgressRing(5, 100, 200, 20, c.fraction, "HOLD", &font);
    // Unlit dots are filled too, in the dim colour, so the number of fills is 16 at any of these
    // fractions.
    ASSERT_EQ(client.fills.size(), 16u);
    // The fills come in ring order, so the lit dots are a prefix: at 0.5 indices 0 to 7 are bright
    // and 8 to 15 dim.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(client.fills[i].surface, 5u);
      EXPECT_EQ(client.fills[i].colour, i < c.lit ? 0xffc020u : 0x5a4614u) << i;
    }
    // The shadow has to be drawn before the label, or it would cover the text.
    ASSERT_EQ(font.draws.size(), 2u);
    EXPECT_EQ(font.draws[0].colour, 0u);  // the shadow, one pixel right and down
    EXPECT_EQ(font.draws[0].x, 101);
    EXPECT_EQ(font.draws[0].y, 196);
    EXPECT_EQ(font.draws[1].x, 100);
    // The centre's 200 less half of the font's height of 10. The x stays at the centre itself
    // because the alignment, not the measured width, centres the text.
    EXPECT_EQ(font.draws[1].y, 195);
    EXPECT_EQ(font.draws[1].colour, c.labelColour);
    EXPECT_EQ(font.draws[1].alignment, IHudFont::kCentred);
  }
}

// Pins the ring's geometry at the top, right, bottom, left and one diagonal dot. Sixteen dots make
// index 4 a quarter turn and index 2 an eighth. Fraction 0 with neither label nor font still draws
// the whole ring.
TEST(ProgressRingTest, DotsRunClockwiseFromTheTop) {
  struct Case {
    int32_t size;
    // How far a dot reaches right of and below its point; it reaches 1 left and above in each
    // case. A dot is therefore 2 wide at sizes 20 and 23, and 3 wide from 24.
    int32_t extent;
  } cases[] = {{20, 1}, {23, 1}, {24, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RecordingClient client;
    DrawProgressRing(5, 100, 200, c.size, 0, nullptr, nullptr);
    ASSERT_EQ(client.fills.size(), 16u);
    // The offset is truncated before it is added to the centre. For size 23 the radius of 11.5
    // becomes 11, putting the left dot at 89; truncating the finished coordinate, 88.5, would give
    // 88.
    const int32_t r = static_cast<int32_t>(c.size * 0.5f);
    // Cosine of 45 degrees times the radius, truncated in the same way: 7 for size 20, and 8 for
    // both 23 and 24.
    const int32_t diagonal = static_cast<int32_t>(0.70710677f * c.size * 0.5f);
    struct Dot {
      int index;
      int32_t x, y;
    } dots[] = {{0, 100, 200 - r}, {2, 100 + diagonal, 200 - diagonal}, {4, 100 + r, 200},
                {8, 100, 200 + r},  {12, 100 - r, 200}};
    for (const Dot& d : dots) {
      const KRRect& rect = client.fills[d.index].rect;
      EXPECT_EQ(rect.left, d.x - 1) << d.index;
      EXPECT_EQ(rect.top, d.y - 1) << d.index;
      EXPECT_EQ(rect.right, d.x + c.extent) << d.index;
      EXPECT_EQ(rect.bottom, d.y + c.extent) << d.index;
    }
  }
}

// A zero surface, or a size of zero or less, stops the ring and its label alike. An empty label
// drops only the text and leaves the 16 dots. The inner block ends the recording client's life, so
// that the last call runs without one.
TEST(ProgressRingTest, NothingWithoutASurfaceClientOrSize) {
  {
    RecordingClient client;
    RecordingFont font;
    DrawProgressRing(0, 10, 10, 20, 0.5f, "x", &font);
    DrawProgressRing(5, 10, 10, 0, 0.5f, "x", &font);
    DrawProgressRing(5, 10, 10, -3, 0.5f, "x", &font);
    EXPECT_TRUE(client.fills.empty());
    EXPECT_TRUE(font.draws.empty());
    DrawProgressRing(5, 10, 10, 20, 0.5f, "", &font);
    EXPECT_EQ(client.fills.size(), 16u);
    EXPECT_TRUE(font.draws.empty());
  }
  RecordingFont font;
  DrawProgressRing(5, 10, 10, 20, 0.5f, "x", &font);  // no engine client
  EXPECT_TRUE(font.draws.empty());
}

// A sound manager that keeps every request; files named "silent..." do not start.
class RecordingSounds : public CGameSoundMgr {
 public:
  uintptr_t PlaySound(PlaySoundInfo* info) override {
    // Recorded before the result is chosen, so a request that fails to start is still counted. A
    // started sound's handle is the number of requests so far, which is never 0.
    played.push_back(*info);
    return std::strncmp(info->fileName, "silent", 6) == 0 ? 0 : played.size();
  }
  KRVector GetObjectPos(ObjectHandle) override { return {}; }
  std::vector<PlaySoundInfo> played;
};

// Walks the sound kinds with one different file name in each slot, so a mixed-up slot shows as a
// wrong name. Kinds 0 and 10 lie just outside the range and request nothing.
TEST(WeaponSoundTest, KindsOneToNineWithTheAlternateFireFallback) {
  WeaponRecord weapon;
  std::snprintf(weapon.szReloadSounds[0], 64, "r0.wav");
  std::snprintf(weapon.szReloadSounds[1], 64, "r1.wav");
  std::snprintf(weapon.szReloadSounds[2], 64, "r2.wav");
  std::snprintf(weapon.szSelectSound, 64, "sel.wav");
  std::snprintf(weapon.szDeselectSound, 64, "desel.wav");
  std::snprintf(weapon.szFireSound, 64, "fire.wav");
  std::snprintf(weapon.szDryFireSound, 64, "dry.wav");
  std::snprintf(weapon.szSilencedFireSound, 64, "quiet.wav");
  std::snprintf(weapon.szAltFireSound, 64, "alt.wav");
  // Differs from the 2000 expected for the reload, select and deselect sounds, which shows that
  // kinds 6 to 9 take their radius from the record.
  weapon.nFireSoundRadius = 1500;
  RecordingSounds sounds;
  g_pClientSoundMgr = &sounds;
  const KRVector at{1, 2, 3};

  struct Case {
    int32_t kind;
    std::vector<std::string> files;
    float radius;
  } cases[] = {
      {0, {}, 0},
      {1, {"r0.wav"}, 2000},
      {2, {"r1.wav"}, 2000},
      {3, {"r2.wav"}, 2000},
      {4, {"sel.wav"}, 2000},
      {5, {"desel.wav"}, 2000},
      {6, {"fire.wav"}, 1500},
      {7, {"dry.wav"}, 1500},
      {8, {"quiet.wav"}, 1500},
      {9, {"alt.wav"}, 1500},
      {10, {}, 0},
  };
  // Each kind runs both ways. A local sound carries no flags, so its position and radii aren't
  // checked; a positioned one has an inner radius a quarter of the outer, 500 for 2000 and 375 for
  // 1500.
  for (bool local : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.kind) + (local ? " local" : " at a position"));
      sounds.played.clear();
      const uintptr_t handle = PlayWeaponSound(&weapon, at, c.kind, local);
      ASSERT_EQ(sounds.played.size(), c.files.size());
      // Holds because the list was just cleared: one request returns handle 1, and none returns 0.
      EXPECT_EQ(handle, c.files.size());
      for (size_t i = 0; i < c.files.size(); ++i) {
        const PlaySoundInfo& info = sounds.played[i];
        EXPECT_STREQ(info.fileName, c.files[i].c_str());
        EXPECT_EQ(info.priority, 6);
        EXPECT_EQ(info.volume, 100);
        EXPECT_EQ(info.pitch, 1.0f);
        if (local) {
          EXPECT_EQ(info.flags, 0u);
        } else {
          EXPECT_EQ(info.flags, static_cast<uint32_t>(PLAYSOUND_3D | PLAYSOUND_REVERB));
          EXPECT_EQ(info.outerRadius, c.radius);
          EXPECT_EQ(info.innerRadius, c.radius * 0.25f);
          EXPECT_TRUE(info.position == at);
        }
      }
    }
  }

  // Alternate fire that does not play: the fire sound, at the same radius.
  struct Fallback {
    const char* alt;
    const char* fire;
    // The requests expected, in order. An empty name makes no request at all, while a "silent" one
    // is requested and then fails, so the two lead to the fire sound by different routes.
    std::vector<std::string> files;
    // Whether a nonzero handle comes back. It is false when the fire sound is empty or fails as
    // well, since nothing is tried after it.
    bool started;
  } fallbacks[] = {
      {"silent_alt.wav", "fire.wav", {"silent_alt.wav", "fire.wav"}, true},
      {"", "fire.wav", {"fire.wav"}, true},
      {"silent_alt.wav", "", {"silent_alt.wav"}, false},
      {"silent_alt.wav", "silent_fire.wav", {"silent_alt.wav", "silent_fire.wav"}, false},
  };
  for (const Fallback& f : fallbacks) {
    SCOPED_TRACE(f.alt);
    std::snprintf(weapon.szAltFireSound, 64, "%s", f.alt);
    std::snprintf(weapon.szFireSound, 64, "%s", f.fire);
    sounds.played.clear();
    EXPECT_EQ(PlayWeaponSound(&weapon, at, WSND_ALT_FIRE, false) != 0, f.started);
    ASSERT_EQ(sounds.played.size(), f.files.size());
    for (size_t i = 0; i < f.files.size(); ++i) {
      EXPECT_STREQ(sounds.played[i].fileName, f.files[i].c_str());
      EXPECT_EQ(sounds.played[i].outerRadius, 1500.0f);
    }
  }
  // Nothing for an empty name, a null record or no sound manager.
  weapon.szSelectSound[0] = 0;
  sounds.played.clear();
  EXPECT_EQ(PlayWeaponSound(&weapon, at, WSND_SELECT, true), 0u);
  EXPECT_EQ(PlayWeaponSound(nullptr, at, WSND_FIRE, true), 0u);
  // Covers the missing manager, and also keeps the global from pointing at this test's local
  // object once the test returns.
  g_pClientSoundMgr = nullptr;
  EXPECT_EQ(PlayWeaponSound(&weapon, at, WSND_DRY_FIRE, true), 0u);
  EXPECT_TRUE(sounds.played.empty());
}

// Follows the local point (1, 2, 3) through a quarter turn: 1 right, 2 up and 3 forward add up to
// the offset (3, 2, -1) from the object. A negative scale component reverses its own axis, so x
// scale -1 turns the -1 in z into +1.
TEST(ObjectLocalToWorldTest, AxesOfTheRotationAndNegativeScale) {
  EXPECT_TRUE(ObjectLocalToWorld(7, KRVector{1, 2, 3}) == (KRVector{1, 2, 3}));  // no engine client
  RecordingClient client;
  client.objectPos = {100, 50, -20};
  // A quarter turn about y: right (0, 0, -1), up (0, 1, 0), forward (1, 0, 0).
  const float half = std::sqrt(0.5f);
  // Stored as x, y, z, w: the sine and cosine of half the 90 degree angle are both the root of
  // 0.5.
  client.objectRotation = {0, half, 0, half};
  struct Case {
    KRVector scale;
    KRVector expected;
  } cases[] = {
      {{1, 1, 1}, {100 + 3, 50 + 2, -20 - 1}},
      {{-1, 1, 1}, {100 + 3, 50 + 2, -20 + 1}},
      {{1, -2, 1}, {100 + 3, 50 - 2, -20 - 1}},
      {{0.5f, 4, -3}, {100 - 3, 50 + 2, -20 - 1}},  // the scale's size is not applied
  };
  for (const Case& c : cases) {
    client.objectScale = c.scale;
    const KRVector p = ObjectLocalToWorld(7, KRVector{1, 2, 3});
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
  }
  // The client still holds the last position, rotation and scale, so getting the point back
  // unchanged shows that handle 0 applies none of them.
  EXPECT_TRUE(ObjectLocalToWorld(0, KRVector{1, 2, 3}) == (KRVector{1, 2, 3}));  // no object
}

TEST(ClientSettingsTest, GameVarsListenerAndButtonName) {
  // The settings outlive a single test, so each test that reads them starts by clearing them.
  ClearGameVars();
  EXPECT_EQ(GetGameVarInt("Difficulty", 1), 1);
  EXPECT_EQ(GetGameVarFloat("Difficulty", 0.5f), 0.5f);
  SetGameVarInt("Difficulty", 3);
  EXPECT_EQ(GetGameVarInt("Difficulty", 1), 3);
  // One stored value answers both getters; the integer 3 reads back as 3.0.
  EXPECT_EQ(GetGameVarFloat("Difficulty", 0.5f), 3.0f);
  EXPECT_EQ(GetGameVarInt("difficulty", 1), 1);  // names are exact
  EXPECT_EQ(GetGameVarInt(nullptr, 9), 9);
  // A null name is ignored on writing, just as reading one gives the caller's default.
  SetGameVarInt(nullptr, 4);
  SetGameVarInt("Difficulty", -2);
  EXPECT_EQ(GetGameVarInt("Difficulty", 1), -2);
  ClearGameVars();
  EXPECT_EQ(GetGameVarInt("Difficulty", 1), 1);

  char text[8] = "abc";
  ClearTextBuffer(text);
  EXPECT_STREQ(text, "");
  ClearTextBuffer(nullptr);

  KRVector position;
  KRRotation rotation;
  // Without an engine client the two listener getters report failure, while the button name still
  // has an answer.
  EXPECT_FALSE(GetListenerPosition(&position));
  EXPECT_FALSE(GetListenerRotation(&rotation));
  EXPECT_STREQ(GetPrimaryButtonName(), "A");
  RecordingClient client;
  client.listenerPos = {4, 5, 6};
  client.listenerRotation = {0, 1, 0, 0};
  EXPECT_TRUE(GetListenerPosition(&position));
  EXPECT_TRUE(position == (KRVector{4, 5, 6}));
  EXPECT_TRUE(GetListenerRotation(&rotation));
  EXPECT_TRUE(rotation == (KRRotation{0, 1, 0, 0}));
  // A missing variable counts as the main hand being 1: only an explicit 0 changes the name to
  // "X".
  EXPECT_STREQ(GetPrimaryButtonName(), "A");
  client.vars["vr_main_hand"] = 1;
  EXPECT_STREQ(GetPrimaryButtonName(), "A");
  client.vars["vr_main_hand"] = 0;
  EXPECT_STREQ(GetPrimaryButtonName(), "X");
}

// The settings screens write console variables; a name not stored as a game setting is
// answered from the console variable of that name, a stored one keeps its stored value.
TEST(ClientSettingsTest, GameVarsFallBackToConsoleVariables) {
  struct Case {
    const char* name;
    const char* stored;   // stored with SetGameVarInt first, or null
    // A pointer, so that a variable set to 0 can be told from one that doesn't exist. The "off"
    // row must answer 0 and not the default of 7.
    const float* console;  // console variable value, or null for none
    int32_t wantInt;
    float wantFloat;
  };
  const float zero = 0, one = 1, velocity = 2500.75f, quarter = 0.25f, negative = -2.5f;
  const Case cases[] = {
      {"Difficulty", "3", &one, 3, 3.0f},                       // stored wins over the console
      {"ShellCasings", nullptr, &zero, 0, 0.0f},                // the menu's "off"
      {"TracerVelocity", nullptr, &velocity, 2500, 2500.75f},   // a float, truncated as an integer
      {"BloodSplatsMinLifetime", nullptr, &quarter, 0, 0.25f},  // a name past the short-string size
      {"MarkFadeTime", nullptr, &negative, -2, -2.5f},
      {"MarkShow", nullptr, nullptr, 7, 7.5f},                  // neither: the caller's default
  };
  {
    RecordingClient client;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Both stores are emptied for each row, or the stored 3 and the earlier console values would
      // carry over.
      ClearGameVars();
      client.vars.clear();
      if (c.stored) SetGameVarInt(c.name, std::atoi(c.stored));
      if (c.console) client.vars[c.name] = *c.console;
      // The defaults 7 and 7.5 appear in no other row's values, so a wrong fall-through to them is
      // visible. Integers are cut toward zero: -2.5 gives -2, not -3.
      EXPECT_EQ(GetGameVarInt(c.name, 7), c.wantInt);
      EXPECT_EQ(GetGameVarFloat(c.name, 7.5f), c.wantFloat);
    }
  }
  // Without the engine client only stored names answer.
  ClearGameVars();
  // The recording client ended with the block above, taking its console variables with it, so the
  // caller's default is all that remains.
  EXPECT_EQ(GetGameVarInt("ShellCasings", 7), 7);
  EXPECT_EQ(GetGameVarFloat("ShellCasings", 7.5f), 7.5f);
}

}  // namespace
