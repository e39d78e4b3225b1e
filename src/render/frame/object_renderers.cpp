/*
 * Ties the lifetime of the object renderers to the registered program library, and separately
 * lists the models of a world file. The constructor registers the library and Release clears it,
 * so program requests in between go to it unless it is null. CollectWorldModels works on object
 * properties alone and touches no GL state.
 */
#include "render/frame/object_renderers.h"

#include <cctype>
#include <cstdio>

#include "engine/assets/world_file.h"
#include "render/core/gl_thread_guard.h"
#include "render/frame/model_shading.h"
#include "render/frame/object_programs.h"

namespace drev::engine {

ObjectRenderers::ObjectRenderers(drev::render::TextureManager& textures, const drev::assets::VFS& vfs,
                                 drev::render::ProgramLibrary* programs)
    : maker_(textures), models_(maker_, vfs), sprites_(maker_, vfs) {
  SetObjectProgramLibrary(programs);
}

ObjectRenderers::~ObjectRenderers() {
  if (!released_) Release();
}

void ObjectRenderers::Release() {
  if (released_) return;
  released_ = true;
  drev::render::AssertRenderThread("ObjectRenderers::Release");
  particles_.Release();
  models_.Destroy();
  ReleaseModelPrograms();
  // Cleared last, so that no later request reaches a library that may be gone; such a request
  // builds from the embedded texts.
  SetObjectProgramLibrary(nullptr);
}

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Text(const drev::assets::WorldFileObject& o, const char* name) {
  const drev::assets::WorldFileProperty* p = o.FindProperty(name);
  return p ? p->GetString() : std::string();
}

}  // namespace

std::vector<WorldModelRequest> CollectWorldModels(const drev::assets::WorldFile& world) {
  std::vector<WorldModelRequest> out;
  for (const drev::assets::WorldFileObject& o : world.objects) {
    const std::string file = Trim(Text(o, "Filename"));
    // Four characters or fewer leave no stem before the extension, and the substr below needs at
    // least four.
    if (file.size() <= 4) continue;
    std::string ext = file.substr(file.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".abc") continue;
    WorldModelRequest r;
    r.model = file;
    const std::string list = Text(o, "Skin");
    size_t start = 0;
    // Empty entries are dropped and later ones move up: "a;;b" gives {a, b}. After a trailing ';'
    // start equals the size, where substr still returns an empty string.
    while (start <= list.size() && r.skins.size() < 4) {
      const size_t end = list.find(';', start);
      const std::string skin = Trim(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (!skin.empty()) r.skins.push_back(skin);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (int i = 0; i < 4; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "Skin%d", i);
      const std::string skin = Trim(Text(o, name));
      if (skin.empty()) continue;
      // SkinN overwrites slot N and gaps become empty strings: {a, b} with Skin3 = c ends as {a,
      // b, "", c}.
      if (r.skins.size() <= static_cast<size_t>(i)) r.skins.resize(static_cast<size_t>(i) + 1);
      r.skins[static_cast<size_t>(i)] = skin;
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace drev::engine
