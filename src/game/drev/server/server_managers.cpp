/*
 * Loads the server's sound and attribute files and gives other code the running managers.
 * CGlobalServerMgr owns them, starts them in a fixed order and ends them in its destructor. The
 * sound manager and the general attribute manager each register in a file-level pointer that
 * Instance returns and Term clears. CGlobalServerMgr::Init takes the engine from g_pKRServer, so
 * that global has to be set first.
 */
#include "drev/server/server_managers.h"

#include <cstdio>
#include <cstring>

#include "drev/server/server_globals.h"
#include "drev/server/combat/projectile.h"
#include "drev/server/server_player.h"

namespace {
CServerSoundMgr* g_soundMgr = nullptr;
CServerButeMgr* g_serverButeMgr = nullptr;
}  // namespace

// ---- CServerSoundMgr ----

CServerSoundMgr::~CServerSoundMgr() { Term(); }

CServerSoundMgr* CServerSoundMgr::Instance() { return g_soundMgr; }

int CServerSoundMgr::Init(IKRCSBase* engine, const char* fileName) {
  // Set without checking for an earlier instance, so the last manager to start takes over;
  // CServerButeMgr refuses a second one instead.
  g_soundMgr = this;
  return CGameSoundMgr::Init(engine, fileName);
}

void CServerSoundMgr::Term() {
  // An older manager that ends after a newer one started must leave the newer registration alone.
  if (g_soundMgr == this) g_soundMgr = nullptr;
}

uintptr_t CServerSoundMgr::PlaySound(PlaySoundInfo* info) {
  IKRServer* s = g_pKRServer;
  if (!s || !info) return 0;
  // The handle is read back from the caller's info after the call; 0 means nothing was played.
  if (s->PlaySound(info) == KR_OK) return info->soundHandle;
  s->PrintToConsole("ERROR in CServerSoundMgr::PlaySound() - Couldn't play sound '%s'", info->fileName);
  return 0;
}

KRVector CServerSoundMgr::GetObjectPos(ObjectHandle object) {
  KRVector pos{};
  if (object && g_pKRServer) g_pKRServer->GetObjectPos(object, &pos);
  return pos;
}

void CServerSoundMgr::CacheSoundFiles(const char* tag, const char* prefix) {
  IKRServer* s = g_pKRServer;
  if (!s || !m_engine || !tag || !prefix) return;
  char key[128];
  for (int n = 0;; ++n) {
    std::snprintf(key, sizeof key, "%s%d", prefix, n);
    if (!m_buteMgr.Exist(tag, key)) break;
    const std::string file = m_buteMgr.GetString(tag, key, "");
    if (!file.empty()) s->CacheFile(3, file.c_str());
  }
}

// ---- CServerButeMgr ----

CServerButeMgr::~CServerButeMgr() { Term(); }

CServerButeMgr* CServerButeMgr::Instance() { return g_serverButeMgr; }

int CServerButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  if (g_serverButeMgr || !fileName || !fileName[0]) return 0;
  ButeDamageReport report(*this, engine);
  if (!ReadFile(engine, fileName)) return 0;
  g_serverButeMgr = this;
  return 1;
}

void CServerButeMgr::Term() {
  m_buteMgr.Clear();
  if (g_serverButeMgr == this) g_serverButeMgr = nullptr;
}

float CServerButeMgr::Float(const char* tag, const char* key, float def) const {
  return static_cast<float>(m_buteMgr.GetDouble(tag, key, def));
}

void CServerButeMgr::Text(const char* tag, const char* key, char* buffer, int size) const {
  if (!buffer || size <= 0 || !key) return;
  // Read in place: objects ask for their texts every update.
  const drev::assets::ButeTag* found = m_buteMgr.FindTag(tag);
  const std::string_view value = drev::assets::ButeValueText(found ? found->Find(key) : nullptr);
  if (value.empty()) return;
  // One byte is kept for the ending zero: with size 8, a ten-character value gives n = 7 and the
  // zero goes to buffer[7].
  const size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
}

// ---- CGlobalServerMgr ----

CGlobalServerMgr::~CGlobalServerMgr() {
  // The registered pointer aims at a member of this object and would dangle once it is destroyed;
  // another manager's registration is kept.
  if (GetHumanAnimationMgr() == &humanAnimations_) SetHumanAnimationMgr(nullptr);
  sound_.Term();
  attach_.Term();
  ai_.Term();
  butes_.Term();
  propTypes_.Term();
  intel_.Term();
}

int CGlobalServerMgr::Init() {
  IKRServer* s = g_pKRServer;
  sound_.Init(s, "Attributes\\ServerSnd.txt");
  // On failure the sound manager above stays registered until the destructor runs, and none of the
  // managers below are started.
  if (!CGlobalMgr::Init(s)) return 0;
  ai_.Init(s, "Attributes\\AIButes.txt");
  attach_.Init(s, "Attributes\\Attachments.txt");
  butes_.Init(s, "Attributes\\ServerButes.txt");
  // A script that cannot be read leaves the manager empty; the human AIs then animate nothing.
  humanAnimations_.InitHuman();
  SetHumanAnimationMgr(&humanAnimations_);
  propTypes_.Init(s, "Attributes\\PropTypes.txt");
  intel_.Init(s, "Attributes\\IntelItems.txt");
  InstallProjectileServices();
  return 1;
}

void CGlobalServerMgr::ReportInitError(const char* name, const char* file) {
  char text[256];
  std::snprintf(text, sizeof text,
                "ERROR in CGlobalServerMgr::Init()\n\nCouldn't initialize %s.  Make sure the %s file is valid!",
                name ? name : "", file ? file : "");
  // Passed through "%s" so that a percent sign in a file name is not taken as a format.
  if (g_pKRServer) g_pKRServer->PrintToConsole("%s", text);
}
