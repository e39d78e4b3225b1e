#include "audio/soundfont_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace drev::audio {
namespace {

// FluidSynth hands the loader only a name. Images are found by a number in the name,
// under a directory no file can be in: when our loader refuses a damaged image, the
// synthesiser's default file loader, tried after it, finds nothing on disk either.
constexpr char kNamePrefix[] = "/dev/null/drev-sf2-memory/";

struct Image {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct Reader {
  Image image;
  size_t position = 0;
};

std::mutex g_mutex;
std::map<uint64_t, Image> g_images;
uint64_t g_next_id = 1;

void* OpenImage(const char* name) {
  const size_t prefix = sizeof kNamePrefix - 1;
  if (!name || std::strncmp(name, kNamePrefix, prefix) != 0) return nullptr;
  char* end = nullptr;
  const unsigned long long id = std::strtoull(name + prefix, &end, 10);
  if (end == name + prefix || *end != '\0') return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_images.find(id);
  if (it == g_images.end()) return nullptr;
  return new Reader{it->second, 0};
}

int ReadImage(void* buffer, fluid_long_long_t count, void* handle) {
  auto* r = static_cast<Reader*>(handle);
  if (count < 0 || static_cast<unsigned long long>(count) > r->image.size - r->position) return FLUID_FAILED;
  if (count > 0) std::memcpy(buffer, r->image.data + r->position, static_cast<size_t>(count));
  r->position += static_cast<size_t>(count);
  return FLUID_OK;
}

int SeekImage(void* handle, fluid_long_long_t offset, int origin) {
  auto* r = static_cast<Reader*>(handle);
  long long base = 0;
  if (origin == SEEK_CUR)
    base = static_cast<long long>(r->position);
  else if (origin == SEEK_END)
    base = static_cast<long long>(r->image.size);
  else if (origin != SEEK_SET)
    return FLUID_FAILED;
  // Both terms are far below the range of long long: image sizes are in memory.
  if (offset < -base || offset > static_cast<long long>(r->image.size) - base) return FLUID_FAILED;
  r->position = static_cast<size_t>(base + offset);
  return FLUID_OK;
}

fluid_long_long_t TellImage(void* handle) { return static_cast<fluid_long_long_t>(static_cast<Reader*>(handle)->position); }

int CloseImage(void* handle) {
  delete static_cast<Reader*>(handle);
  return FLUID_OK;
}

}  // namespace

bool AddSoundFontMemoryLoader(fluid_settings_t* settings, fluid_synth_t* synth) {
  if (!settings || !synth) return false;
  fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
  if (!loader) return false;
  if (fluid_sfloader_set_callbacks(loader, &OpenImage, &ReadImage, &SeekImage, &TellImage, &CloseImage) != FLUID_OK) {
    delete_fluid_sfloader(loader);
    return false;
  }
  fluid_synth_add_sfloader(synth, loader);  // the synthesiser owns it from here
  return true;
}

int LoadSoundFontImage(fluid_synth_t* synth, const uint8_t* data, size_t size, bool resetPresets) {
  if (!synth || !data || size == 0) return -1;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    id = g_next_id++;
    g_images[id] = Image{data, size};
  }
  const std::string name = kNamePrefix + std::to_string(id);
  const int font = fluid_synth_sfload(synth, name.c_str(), resetPresets ? 1 : 0);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_images.erase(id);
  }
  return font >= 0 ? font : -1;
}

}  // namespace drev::audio
