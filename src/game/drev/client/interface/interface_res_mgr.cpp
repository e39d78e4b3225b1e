/*
 * Keeps the shared state of the 2D interface and publishes it through one atomic process pointer,
 * which Init sets and Term clears. Init records the client, works out where a centred 640x480 area
 * lies on the real screen, then has InitFonts read the font files through the client and bind the
 * font slots. Pictures are cached by name with a count, so a successful GetSharedSurface has to be
 * matched by one ReleaseSharedSurface. The destructor runs Term, which needs the client still
 * alive to delete cached surfaces.
 */
#include "drev/client/interface/interface_res_mgr.h"

#include <atomic>
#include <cstring>

#include "client_services.h"
#include "engine_services.h"
#include "ikr_stream.h"
#include "drev/client/interface/layout_mgr.h"

namespace {

std::atomic<CInterfaceResMgr*> g_resMgr{nullptr};

constexpr const char* kFontNames[] = {"FONT_SMALL_0", "FONT_MED_0", "FONT_LARGE_0", "FONT_HELP", "FONT_TITLE"};
// Font files are small; a length beyond this is a damaged stream, not a font.
constexpr uint32_t kMaxFontFileBytes = 64u << 20;

// Reads a whole file through the engine's files; false for a missing or empty file.
bool ReadWholeFile(IKRClient* client, const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  if (!client) return false;
  IKRStream* stream = nullptr;
  if (static_cast<IKRCSBase*>(client)->OpenFile(path.c_str(), &stream) != KR_OK || !stream) return false;
  uint32_t length = 0;
  bool ok = stream->GetLen(&length) == KR_OK && length != 0 && length <= kMaxFontFileBytes;
  if (ok) {
    out.resize(length);
    ok = stream->Read(out.data(), length) == KR_OK;
  }
  stream->Release();
  // A failed read may leave part of the data behind, so the buffer is emptied and false always
  // comes with an empty vector.
  if (!ok) out.clear();
  return ok;
}

}  // namespace

CInterfaceResMgr::~CInterfaceResMgr() { Term(); }

CInterfaceResMgr* CInterfaceResMgr::Get() { return g_resMgr.load(std::memory_order_acquire); }

int CInterfaceResMgr::Init(IKRClient* client) {
  client_ = client;
  g_resMgr.store(this, std::memory_order_release);
  width_ = 640;
  height_ = 480;
  xScale_ = yScale_ = 1.0f;
  xOffset_ = yOffset_ = 0;
  if (client) {
    uint32_t w = 640, h = 480;
    client->GetSurfaceDims(client->GetScreenSurface(), &w, &h);
    // The cap of 65536 keeps the unsigned size within int32_t, so the cast cannot turn negative.
    width_ = static_cast<int32_t>(std::min<uint32_t>(w, 1u << 16));
    height_ = static_cast<int32_t>(std::min<uint32_t>(h, 1u << 16));
    xOffset_ = (width_ - 640) / 2;
    yOffset_ = (height_ - 480) / 2;
    // Both scales come from the height alone, which keeps shapes undistorted on wide screens. At
    // 1024x768 the offsets are 192 and 144 and the scale is 1.6.
    xScale_ = yScale_ = static_cast<float>(height_) / 480.0f;
  }
  InitFonts();
  return 1;
}

std::string CInterfaceResMgr::MessageFontName(const char* msgForeFont) {
  std::string_view s = msgForeFont ? msgForeFont : "";
  const size_t slash = s.find_last_of("\\/");
  if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
  // The cut is at the first dot after the folder, so "fonts\msg.big.fnt" gives "MSG", not
  // "MSG.BIG".
  const size_t dot = s.find('.');
  if (dot != std::string_view::npos) s = s.substr(0, dot);
  if (s.size() > 63) s = s.substr(0, 63);
  std::string name(s);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return name;
}

int CInterfaceResMgr::InitFonts() {
  // Old fonts go first, so a return of 0 leaves each slot null and GetFont answers null.
  for (auto& f : fonts_) f.reset();
  IKRClient* client = client_;
  if (client)
    drev::compat::LoadFonts(
        [client](const std::string& path, std::vector<uint8_t>& out) { return ReadWholeFile(client, path, out); });
  if (!client || client->GetGameFontCount() < 1) {
    drev::compat::GameLog(2, "No game fonts loaded \u2014 FontData.fnt missing from the mounted game data?");
    return 0;
  }
  for (int i = 0; i < kFontMessage; ++i) {
    fonts_[i] = std::make_unique<CGameFont>();
    const FontDescriptor d{kFontNames[i], 14};
    fonts_[i]->Init(client, &d);
  }
  char msgFont[128] = {};
  if (CLayoutMgr* layout = CLayoutMgr::Get()) layout->GetMsgForeFont(msgFont, sizeof msgFont);
  const std::string name = MessageFontName(msgFont);
  fonts_[kFontMessage] = std::make_unique<CGameFont>();
  const FontDescriptor d{name.c_str(), 14};
  fonts_[kFontMessage]->Init(client, &d);
  return 1;
}

SurfaceHandle CInterfaceResMgr::GetSharedSurface(const char* name) {
  if (!name || !name[0] || !client_) return 0;
  const auto it = shared_.find(std::string_view(name));
  if (it != shared_.end()) {
    ++it->second.refs;
    return it->second.surface;
  }
  // A failed load is not cached, so the next request for the name tries again.
  const SurfaceHandle surface = client_->CreateSurfaceFromBitmap(name);
  if (!surface) return 0;
  shared_.emplace(name, Shared{surface, 1});
  return surface;
}

void CInterfaceResMgr::ReleaseSharedSurface(const char* name) {
  if (!name) return;
  const auto it = shared_.find(std::string_view(name));
  if (it == shared_.end()) return;
  if (--it->second.refs <= 0) {
    if (client_) client_->DeleteSurface(it->second.surface);
    shared_.erase(it);
  }
}

int32_t CInterfaceResMgr::SharedSurfaceRefs(const char* name) const {
  if (!name) return 0;
  const auto it = shared_.find(std::string_view(name));
  return it == shared_.end() ? 0 : it->second.refs;
}

void CInterfaceResMgr::Term() {
  for (auto& f : fonts_) f.reset();
  // Surfaces are deleted whatever their count, so handles still held elsewhere are dead after
  // this. Clearing the map lets Term run again from the destructor without deleting twice.
  if (client_)
    for (auto& [name, entry] : shared_) client_->DeleteSurface(entry.surface);
  shared_.clear();
  CInterfaceResMgr* self = this;
  // The pointer is cleared only if it still names this object, so a manager that ran Init later
  // stays published.
  g_resMgr.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}
