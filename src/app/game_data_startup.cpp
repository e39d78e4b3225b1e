/*
 * Bridges the mounted file system to the game's attribute managers and owns the resulting data for
 * the process. LoadGameData builds one global object that is both the manager set and the holder
 * of its file access, then runs Init, during which managers can open files and print through that
 * access. The file system is held as a plain pointer, so it must outlive the loaded data.
 */
#include "app/game_data_startup.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "app/base/log.h"
#include "engine/assets/vfs.h"
#include "engine/server/vfs_stream.h"
#include "drev/shared/global_mgr.h"

namespace drev::engine {
namespace {

// The file access the game's attribute managers use through the engine interface, over the
// mounted file system, until the game shells bring their engine interfaces.
class VfsGameFiles : public IKRCSBase {
 public:
  explicit VfsGameFiles(drev::assets::VFS* vfs) : vfs_(vfs) {}
  KRRESULT OpenFile(const char* fileName, IKRStream** stream) override {
    // Cleared before the checks, so a caller that passed a stream pointer reads null after any
    // failure.
    if (stream) *stream = nullptr;
    if (!fileName || !stream || !vfs_ || !vfs_->Exists(fileName)) return KR_ERROR;
    *stream = new drev::compat::VFSStream(vfs_->ReadFile(fileName));
    return KR_OK;
  }
  void PrintToConsole(const char* format, ...) override {
    if (!format) return;
    // Longer messages are cut to 1023 characters plus the terminator. The result is logged through
    // %s so percent signs in it are not formatted again.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogMessage(0, "[game-data] %s", text);
  }

 private:
  drev::assets::VFS* vfs_;
};

class StartupGameData : public CGlobalMgr {
 public:
  explicit StartupGameData(drev::assets::VFS* vfs) : files(vfs) {}
  void ReportInitError(const char* manager, const char* file) override {
    LogMessage(2, "[game-data] Couldn't initialize %s. Make sure the %s file is valid!", manager, file);
  }
  VfsGameFiles files;
};

std::unique_ptr<StartupGameData> g_gameData;

}  // namespace

bool LoadGameData(drev::assets::VFS* vfs) {
  if (!vfs) return false;
  g_gameData = std::make_unique<StartupGameData>(vfs);
  // On failure the object stays in the global until ReleaseGameData or another load replaces it.
  if (!g_gameData->Init(&g_gameData->files)) return false;
  const CWeaponMgr* weapons = CWeaponMgr::Instance();
  LogMessage(0,
             "[game-data] attribute data loaded: %d weapons, %d ammunition types, %d mods, %d gear, %d models, "
             "%d surfaces, %d missions",
             weapons->GetNumWeapons(), weapons->GetNumAmmoTypes(), weapons->GetNumModTypes(),
             weapons->GetNumGearTypes(), CModelButeMgr::Instance()->GetNumModels(),
             CSurfaceMgr::Instance()->GetNumSurfaces(), CMissionMgr::Instance()->GetNumMissions());
  return true;
}

void ReleaseGameData() { g_gameData.reset(); }

}  // namespace drev::engine
