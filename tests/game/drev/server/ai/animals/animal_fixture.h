#pragma once
// What the animal tests share: the AI fixture over attribute data with templates for the
// animal kinds and their variants (made-up speeds and distances), and a helper that
// places one animal in a floor volume of its own.
#include <cstring>
#include <string>
#include <vector>

#include "drev/server/ai/animals/ai_animal.h"
#include "game/drev/server/ai/ai_fixture.h"

namespace drev::test {

inline GameDataFiles AnimalGameData() {
  GameDataFiles files = MinimalGameData();
  std::vector<AITemplateSpec> templates;
  for (const char* kind : {"Dog", "Poodle", "Shark"}) {
    for (const char* prefix : {"", "AI_BAD_", "AI_GOOD_", "AI_NEUTRAL_"}) {
      AITemplateSpec t{std::string(prefix) + kind};
      t.alignment = std::strstr(prefix, "GOOD") ? "GOOD" : std::strstr(prefix, "NEUTRAL") ? "NEUTRAL" : "BAD";
      t.barkDistance = 800;
      t.attackDistance = 64;
      t.walkSpeed = 80;
      t.runSpeed = 300;
      t.swimSpeed = 250;
      templates.push_back(t);
    }
  }
  files["Attributes\\AIButes.txt"] = AIButesText(templates, {"Default"});
  return files;
}

class AnimalFixture : public AIFixture {
 public:
  AnimalFixture() : AIFixture(AnimalGameData()) {}

  // The animal of the class placed in the world (a floor volume added when empty) and
  // updated once past the holding of texts.
  template <class T>
  T* Place(LevelWorldWriter& world, const char* cls, const char* name, KRVector at = {100, 20, 100}) {
    world.Add(cls, name, at);
    if (!LoadNavigation(world)) return nullptr;
    g_bAutoSaved = 1;
    auto* animal = Find<T>(name);
    if (animal) Update(animal, 1.0f);
    return animal;
  }
  static LevelWorldWriter Floor() {
    LevelWorldWriter world;
    AddVolume(world, "Floor", {0, 0, 0}, {1024, 128, 1024});
    return world;
  }
};

}  // namespace drev::test
