/*
 * Fills PlaySoundInfo requests for the PlaySound override of a derived manager, finds sound file
 * names by key or number, and loads the named sound filters. The base manager keeps its file open
 * to key lookups and takes no lock, while the filter manager copies its file into records under
 * LoadLock() and publishes itself as the shared instance. Its Term undoes both steps and only acts
 * on the published instance.
 */
#include "drev/shared/sound_mgr.h"

#include <cstring>

#include "drev/shared/game_random.h"

int CGameSoundMgr::Init(IKRCSBase* engine, const char* fileName) {
  m_engine = engine;
  if (!fileName) return 0;
  ButeDamageReport report(*this, engine);
  return ReadFile(engine, fileName);
}

uintptr_t CGameSoundMgr::PlaySoundFromObject(ObjectHandle object, const char* file, float radius, uint8_t priority,
                                             uint32_t flags, uint8_t volume, float pitch) {
  if (!file || !object) return 0;
  PlaySoundInfo info;
  // A client-local sound loses its position flag: 0x802 becomes 0x900. Other requests gain
  // position and attachment: 0 becomes 0x10A.
  if (flags & PLAYSOUND_CLIENTLOCAL)
    flags = (flags & ~PLAYSOUND_3D) | PLAYSOUND_REVERB;
  else
    flags |= PLAYSOUND_3D | PLAYSOUND_ATTACHED | PLAYSOUND_REVERB;
  if (volume < 100) flags |= PLAYSOUND_CTRL_VOL;
  info.flags = flags;
  CopyButeText(info.fileName, sizeof info.fileName, file, std::strlen(file));
  info.object = object;
  info.priority = priority;
  info.outerRadius = radius;
  // With the default factor of 0.25 a radius of 1000 gives an inner radius of 250.
  info.innerRadius = radius * m_innerRadiusFactor;
  info.volume = volume;
  info.pitch = pitch;
  info.position = GetObjectPos(object);
  return PlaySound(&info);
}

uintptr_t CGameSoundMgr::PlaySoundFromPos(const KRVector& pos, const char* file, float radius, uint8_t priority,
                                          uint32_t flags, uint8_t volume, float pitch) {
  if (!file) return 0;
  PlaySoundInfo info;
  flags |= PLAYSOUND_3D | PLAYSOUND_REVERB;
  if (volume < 100) flags |= PLAYSOUND_CTRL_VOL;
  info.flags = flags;
  CopyButeText(info.fileName, sizeof info.fileName, file, std::strlen(file));
  info.priority = priority;
  info.outerRadius = radius;
  info.innerRadius = radius * m_innerRadiusFactor;
  info.volume = volume;
  info.pitch = pitch;
  info.position = pos;
  return PlaySound(&info);
}

std::string CGameSoundMgr::GetRandomSoundFile(const char* tag, const char* key) const {
  if (!tag || !key) return {};
  char name[256];
  FormatButeTag(name, key, 0);
  if (!m_buteMgr.Exist(tag, name)) return {};
  // Probes upward until the first gap: with keys 0, 1 and 3 present, last ends at 1 and key 3 is
  // never picked. The probe leaves the missing key in name, so the name is formatted again after
  // the draw.
  int last = 0;
  while (m_buteMgr.Exist(tag, FormatButeTag(name, key, last + 1))) ++last;
  FormatButeTag(name, key, GetRandom(0, last));
  return m_buteMgr.GetString(tag, name, "");
}

std::string CGameSoundMgr::GetSoundPathFromId(const char* key, uint32_t number) const {
  if (!key || number < 1000) return {};
  return m_buteMgr.GetString("Paths", key, "") + std::to_string(number) + ".wav";
}

uint32_t GetSoundIdFromFile(const char* path) {
  if (!path) return 0;
  const char* slash = std::strrchr(path, '\\');
  const std::string name = slash ? slash + 1 : path;
  if (name.find(".wav") == std::string::npos) return 0;
  uint32_t number = 0;  // the leading digits; a longer run than 32 bits hold wraps
  // Stops before the four characters of the extension or at the first non-digit, so "snd\1234.wav"
  // gives 1234 and "12ab.wav" gives 12.
  for (size_t i = 0; i + 4 < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
    number = number * 10u + static_cast<uint32_t>(name[i] - '0');
  return number;
}

CSoundFilterMgr::~CSoundFilterMgr() { Term(); }

namespace {

// Var0..Var9 and Value0..Value9 (gaps do not end them); false when their numbers differ.
bool ReadFilter(const ButeTagReader& in, SoundFilterRecord& r) {
  in.Text("Name", r.szName);
  in.Text("FilterName", r.szFilterName);
  int32_t values = 0;
  char key[32];
  for (int i = 0; i < 10; ++i) {
    if (in.Has(FormatButeTag(key, "Var", i))) {
      in.Text(key, r.szVars[i]);
      ++r.nNumVars;
    }
    if (in.Has(FormatButeTag(key, "Value", i))) {
      r.fValues[i] = in.Float(key);
      ++values;
    }
  }
  // Compares only how many keys there are, not their positions: Var0 and Var2 with Value0 and
  // Value1 pass.
  return values == r.nNumVars;
}

}  // namespace

int CSoundFilterMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (!fileName) return 0;
  std::lock_guard<std::mutex> lock(LoadLock());
  if (Instance()) return 1;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  bool ok = true;
  ForEachButeTag(*this, "SoundFilter", [&](const char* tag, int n) {
    auto record = std::make_unique<SoundFilterRecord>();
    if (!ReadFilter(ButeTagReader(m_buteMgr, tag), *record)) {
      if (engine) engine->PrintToConsole("SoundFilterMgr: [%s] has different numbers of Var and Value keys", tag);
      ok = false;
      return false;
    }
    record->nId = static_cast<uint8_t>(n);
    m_filters.Add(std::move(record));
    return true;
  });
  // Published even after a bad filter, so a result of 0 can still leave an instance holding the
  // filters read before it.
  Publish(this);
  return ok ? 1 : 0;
}

void CSoundFilterMgr::Term() {
  std::lock_guard<std::mutex> lock(LoadLock());
  if (!IsInstance(this)) return;
  // Withdrawn before the records go, so Instance() does not hand out an emptied manager. Pointers
  // from GetFilter end here.
  Publish(nullptr);
  m_filters.clear();
  m_buteMgr.Clear();
}

const SoundFilterRecord* CSoundFilterMgr::GetFilter(uint8_t id) const { return m_filters.ById(id); }

const SoundFilterRecord* CSoundFilterMgr::GetFilterByName(const char* name) const { return m_filters.ByName(name); }
