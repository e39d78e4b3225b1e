/*
 * Turns a folder id into a newly allocated screen object and offers that mapping to the folder
 * manager as a callback. Once InstallMenuFolders has registered MakeMenuFolder, a request for a
 * screen runs through the id switch in Make, and the new object is then given its id by Init. No
 * screens are cached or shared here, so two requests for one id give two objects.
 */
#include "drev/client/interface/folders/menu_folders.h"

#include "engine_services.h"
#include "drev/client/interface/folders/folder_display.h"
#include "drev/client/interface/folders/folder_feedback.h"
#include "drev/client/interface/folders/folder_flow.h"
#include "drev/client/interface/folders/folder_loadout.h"
#include "drev/client/interface/folders/folder_mgr.h"
#include "drev/client/interface/folders/folder_mission.h"
#include "drev/client/interface/folders/folder_options.h"
#include "drev/client/interface/folders/folder_saves.h"
#include "drev/client/interface/folders/folder_settings.h"

namespace {

// Pairs each id with its class and does nothing more; the object is not usable as a screen until
// MakeMenuFolder has called Init on it. A new screen needs a case here, or its id falls to the
// default and yields null.
CBaseFolder* Make(int32_t id) {
  switch (id) {
    case FOLDER_MAIN: return new CFolderMain();
    case FOLDER_SINGLE: return new CFolderSingle();
    case FOLDER_ESCAPE: return new CFolderEscape();
    case FOLDER_LOAD_GAME: return new CFolderLoad();
    case FOLDER_SAVE_GAME: return new CFolderSave();
    case FOLDER_MULTI: return new CFolderMulti();
    case FOLDER_PLAYER: return new CFolderPlayer();
    case FOLDER_FAILURE: return new CFolderFailure();
    case FOLDER_MISSION_LIST: return new CFolderMission();
    case FOLDER_DIFFICULTY: return new CFolderDifficulty();
    case FOLDER_BRIEFING_SCREEN: return new CFolderBriefing();
    case FOLDER_OBJECTIVES: return new CFolderObjectives();
    case FOLDER_AWARDS: return new CFolderAwards();
    case FOLDER_NEW_GAME: return new CFolderNew();
    case FOLDER_WEAPONS: return new CFolderWeapons();
    case FOLDER_GADGETS: return new CFolderGadgets();
    case FOLDER_MODS: return new CFolderMods();
    case FOLDER_GEAR: return new CFolderGear();
    case FOLDER_INVENTORY: return new CFolderInventory();
    case FOLDER_VIEW_INVENTORY: return new CFolderViewInventory();
    case FOLDER_FEEDBACK: return new CFolderFeedback();
    // These four ids share one class, so the id passed to Init is what tells the resulting objects
    // apart.
    case FOLDER_INTEL:
    case FOLDER_GALLERY:
    case FOLDER_STATS:
    case FOLDER_SUMMARY: return new CFolderPlaceholder();
    case FOLDER_ADV_DISPLAY: return new CFolderAdvDisplay();
    case FOLDER_AUDIO: return new CFolderAudio();
    case FOLDER_DEBUG: return new CFolderDebug();
    case FOLDER_CROSSHAIR: return new CFolderCrosshair();
    case FOLDER_OPTIONS: return new CFolderOptions();
    case FOLDER_DISPLAY: return new CFolderDisplay();
    case FOLDER_CONTROLS: return new CFolderControls();
    case FOLDER_KEY_BINDINGS: return new CFolderCustomControls();
    case FOLDER_GAME_SETTINGS: return new CFolderGame();
    case FOLDER_PERFORMANCE: return new CFolderPerformance();
    case FOLDER_KEYBOARD: return new CFolderKeyboard();
    case FOLDER_MOUSE: return new CFolderMouse();
    case FOLDER_JOYSTICK: return new CFolderJoystick();
    case FOLDER_WEAPON_CONTROLS: return new CFolderWeaponControls();
    case FOLDER_EFFECTS: return new CFolderEffects();
    case FOLDER_TEXTURES: return new CFolderTexture();
    case FOLDER_VR: return new CFolderVR();
    default: return nullptr;
  }
}

}  // namespace

// Nothing here keeps the pointer, so the object belongs to the caller.
CBaseFolder* MakeMenuFolder(int32_t id) {
  CBaseFolder* folder = Make(id);
  if (!folder) return nullptr;
  // Init must follow the null check, since ids without a class reach this point as null.
  folder->Init(id);
  return folder;
}

// Has to run before the manager is asked for a classed screen; until then it has no way to reach
// MakeMenuFolder from here.
void InstallMenuFolders() { SetFolderFactory(&MakeMenuFolder); }
