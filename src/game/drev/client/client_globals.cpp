/*
 * Reads the client's sound and attribute files at start-up, passes sound requests to the engine
 * client and mixes the screen tint. CGlobalClientMgr::Init has to run first, since it hands the
 * engine to the sound manager; without an engine client the sound calls do nothing or give 0, -1
 * or the origin. The attribute manager is published process-wide under LoadLock, while the tint
 * manager works on its own layers, apart from the others.
 */
#include "drev/client/client_globals.h"

#include <algorithm>
#include <cstdio>

// ---- CClientButeMgr ----

CClientButeMgr::~CClientButeMgr() {
  std::lock_guard<std::mutex> lock(LoadLock());
  // Withdraws the published pointer only when it is this object, so destroying another manager
  // leaves the current one in place.
  if (IsInstance(this)) Publish(nullptr);
}

int CClientButeMgr::Init(IKRCSBase* engine, const char* fileName) {
  std::lock_guard<std::mutex> lock(LoadLock());
  // Declared after the lock, so it is destroyed first, while the lock is still held.
  ButeDamageReport report(*this, engine);
  // A failed read returns before Publish, so this object does not become the process-wide one.
  if (!ReadFile(engine, fileName)) return 0;
  Publish(this);
  return 1;
}

std::string CClientButeMgr::GetString(const char* tag, const char* key) const {
  return tag && key ? m_buteMgr.GetString(tag, key, "") : std::string();
}

float CClientButeMgr::GetFloat(const char* tag, const char* key, float def) const {
  return tag && key ? static_cast<float>(m_buteMgr.GetDouble(tag, key, def)) : def;
}

// ---- CClientSoundMgr ----

CClientSoundMgr::~CClientSoundMgr() = default;

int CClientSoundMgr::Init(IKRCSBase* engine, const char* fileName) {
  client_ = dynamic_cast<IKRClient*>(engine);
  return CGameSoundMgr::Init(engine, fileName);
}

uintptr_t CClientSoundMgr::PlaySound(PlaySoundInfo* info) {
  if (!info || !client_) return 0;
  // Works on a copy so that the added flag and the forced terminator stay out of the caller's
  // record; the zeroed handle keeps an old value from being returned when no sound starts.
  PlaySoundInfo request = *info;
  request.flags |= PLAYSOUND_GETHANDLE;
  request.fileName[259] = 0;
  request.soundHandle = 0;
  client_->PlaySound(&request);
  info->soundHandle = request.soundHandle;
  return request.soundHandle;
}

KRVector CClientSoundMgr::GetObjectPos(ObjectHandle object) {
  KRVector pos;
  if (client_) client_->GetObjectPos(object, &pos);
  return pos;
}

uintptr_t CClientSoundMgr::PlaySoundFromPos(const char* file, const KRVector& position, float radius,
                                            uint8_t priority, bool local) {
  // Written as a negation so that a NaN radius is refused along with 0 and below.
  if (!file || !file[0] || !(radius > 0)) return 0;
  PlaySoundInfo info;
  info.flags = local ? 0x40000810u : 0x40000012u;
  CopyButeText(info.fileName, std::string(file));
  info.priority = priority;
  info.outerRadius = radius;
  // A radius of 400 gives an inner radius of 100.
  info.innerRadius = radius * 0.25f;
  info.volume = 100;
  info.position = position;
  return PlaySound(&info);
}

uintptr_t CClientSoundMgr::PlaySoundLocal(const char* file, uint8_t priority, uint32_t flags, uint8_t volume,
                                          float pitch) {
  PlaySoundInfo info;
  info.flags = flags;
  if (file) CopyButeText(info.fileName, std::string(file));
  info.priority = priority;
  info.volume = volume;
  info.pitch = pitch;
  return PlaySound(&info);
}

float CClientSoundMgr::GetSoundDuration(HSOUNDDE handle) {
  float seconds = 0;
  if (!client_ || client_->GetSoundDuration(handle, &seconds) != KR_OK) return -1.0f;
  return seconds;
}

void CClientSoundMgr::KillSound(HSOUNDDE handle) {
  if (client_ && handle) client_->KillSound(handle);
}

void CClientSoundMgr::SetSoundPosition(HSOUNDDE handle, const KRVector& position) {
  if (client_ && handle) client_->SetSoundPosition(handle, &position);
}

// ---- CGlobalClientMgr ----

CGlobalClientMgr::~CGlobalClientMgr() = default;

int CGlobalClientMgr::Init(IKRClient* client) {
  // Set before the managers start, because ReportInitError needs it to end the engine.
  client_ = client;
  static constexpr const char* kSoundFile = "Attributes\\ClientSnd.txt";
  static constexpr const char* kButeFile = "Attributes\\ClientButes.txt";
  if (!sound_.Init(client, kSoundFile)) {
    ReportInitError("ClientSoundMgr", kSoundFile);
    return 0;
  }
  if (!CGlobalMgr::Init(client)) return 0;
  if (!butes_.Init(client, kButeFile)) {
    ReportInitError("ClientButeMgr", kButeFile);
    return 0;
  }
  return 1;
}

void CGlobalClientMgr::ReportInitError(const char* managerName, const char* fileName) {
  char text[256];
  std::snprintf(text, sizeof text,
                "ERROR in CGlobalClientMgr::Init()\n\nCouldn't initialize %s. Make sure the %s file is valid!",
                managerName ? managerName : "", fileName ? fileName : "");
  if (client_) client_->ShutdownWithMessage(text);
}

// ---- CDamageFXMgr ----

void CDamageFXMgr::SetLayer(int layer, const KRVector& colour) {
  if (layer < 0 || layer >= kLayers) return;
  layers_[layer] = colour;
  changed_ = true;
}

void CDamageFXMgr::Clear() {
  for (KRVector& l : layers_) l = KRVector{};
  // The tint keeps its old value until the next Combine.
  changed_ = true;
}

void CDamageFXMgr::Combine() {
  if (!changed_) return;
  KRVector t;
  for (const KRVector& l : layers_) {
    t.x = std::max(t.x, l.x);
    t.y = std::max(t.y, l.y);
    t.z = std::max(t.z, l.z);
  }
  // The limit comes after the maximum: reds of 0.4 and 1.3 give 1.3, stored as 1.
  tint_ = {std::min(t.x, 1.0f), std::min(t.y, 1.0f), std::min(t.z, 1.0f)};
  changed_ = false;
}
