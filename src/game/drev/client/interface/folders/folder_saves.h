#pragma once
// The load and save screens and the save index they read: "Save\Save1001.ini", section
// "DREV", one "world|detail|time" value per slot ("SaveGame00" the quick save, "SaveGame%02u"
// slot n), beside the "Continue" entry the client shell writes.
#include <cstdint>
#include <string>
#include <vector>

#include "drev/client/interface/folders/base_folder.h"

struct SaveIndexEntry {
  std::string world;  // at most 127 characters
  std::string name;   // the detail, or the world when there is none
  std::string date;   // "mm/dd/yy hh:mm:ss" local time; empty without a time
};
SaveIndexEntry ParseSaveIndexEntry(const char* value);

struct AutosaveRecord {
  std::string path;
  std::string world;
  std::string displayName;
};
// The autosaves of every mission level that exist on disk, in mission and level order; the
// list is emptied first.
void ScanAutosaves();
const std::vector<AutosaveRecord>& GetAutosaves();

// "Save\Quick.sav" for 0, else "Save\Slot%02u.sav".
std::string SaveSlotFile(uint32_t slot);

// The save index as read once: the screens look up every slot in one reading of the file
// (keys as the profile reader finds them: the first of its name, case ignored, in "DREV";
// values cut to 255 characters).
class SaveIndex {
 public:
  static SaveIndex Read();
  // The value of slot n (0 the quick save); empty when none.
  std::string Value(uint32_t slot) const;
  // The slot's value is not empty and its file exists.
  bool HasSave(uint32_t slot) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // lower-case key, value
};

// The index value of slot n, read from the file now; empty when none.
std::string ReadSaveIndex(uint32_t slot);
bool SlotHasSave(uint32_t slot);
// The slots from 1 up that answer true, the scan ending after 32 numbers in a row without
// one and after 512 at the latest.
template <typename Test>
std::vector<uint32_t> FindUsedSlots(Test&& test) {
  std::vector<uint32_t> used;
  uint32_t emptyRun = 0;
  for (uint32_t n = 1; n <= 512 && emptyRun < 32; ++n) {
    if (test(n)) {
      used.push_back(n);
      emptyRun = 0;
    } else {
      ++emptyRun;
    }
  }
  return used;
}

enum SaveFolderId : int32_t { FOLDER_LOAD_GAME = 24, FOLDER_SAVE_GAME = 25 };

class CFolderLoad : public CBaseFolder {
 public:
  static constexpr uint32_t kToggle = 100046;
  static constexpr uint32_t kAutosaveBase = 200046;

  int Build() override;
  void OnFocus(bool focus) override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
  bool IsShowingAutosaves() const { return showAutosaves_; }

 protected:
  // Set by Build, taken by OnFocus: a folder built for this showing is not built again.
  bool freshBuild_ = false;

 private:
  bool showAutosaves_ = false;
};

class CFolderSave : public CFolderLoad {
 public:
  int Build() override;
  uint32_t OnCommand(uint32_t command, uint32_t param1, uint32_t param2) override;
};
