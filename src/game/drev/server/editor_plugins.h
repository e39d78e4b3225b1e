#pragma once
// What the level editor's plug-ins share: appending one choice to the editor's list within
// its bounds, and reading an attribute file below the editor's resource folder into a
// manager of the plug-ins' own (never the manager the running game uses).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "ikr_csbase.h"
#include "object_plugin.h"

// Copies text into strings[*count] and raises *count. False, nothing written, when the list
// is full (*count >= maxCount), an argument is null or not one character of the text fits.
// A text longer than maxLength - 1 bytes is cut there, always terminated, and never in the
// middle of a UTF-8 sequence (the cut moves back to the sequence's first byte).
bool AddPluginChoice(char** strings, uint32_t* count, uint32_t maxCount, uint32_t maxLength, const char* text);

// Appends the texts in order up to the first null one (at most `limit` of them) while the
// list has room; the number added.
uint32_t AddPluginChoices(char** strings, uint32_t* count, uint32_t maxCount, uint32_t maxLength,
                          const char* const* texts, size_t limit);

// The engine side the attribute managers read through, over a folder on disk: paths take
// either slash and match names in any case, as the game's file system does; what the
// managers print goes to the log as errors (they print only what went wrong).
class EditorFolderFiles : public IKRCSBase {
 public:
  // Files above this size are refused rather than read whole.
  static constexpr uint64_t kMaxFileBytes = 16u << 20;

  explicit EditorFolderFiles(bool quiet = false) : quiet_(quiet) {}

  KRRESULT OpenFile(const char* fileName, IKRStream** stream) override;
  void PrintToConsole(const char* format, ...) override __attribute__((format(printf, 2, 3)));

 private:
  bool quiet_;  // a failed open already reported: print nothing until a file opens
};

// "<world>\<relative>" into out: false, with a log line, for a null or empty world or a
// path that does not fit (the managers read paths of at most 255 characters).
bool FormatEditorDataPath(char* out, size_t size, const char* world, const char* relative);

// A manager of the plug-ins' own, read from "<world>\<relative>" the first time a plug-in
// needs it. A failed read is logged (once per path) and tried again on the next query, so
// an editor that fixes the file or names another folder gets its choices. Manager needs
// Load(IKRCSBase*, const char*) -> 1 read, 0 failed.
template <class Manager>
class EditorButeCopy {
 public:
  explicit EditorButeCopy(const char* relative) : relative_(relative) {}

  // The manager when it is read (now or before), null otherwise. The manager is read-only
  // once loaded, so the pointer stays valid for the process.
  const Manager* Get(const char* world) {
    std::lock_guard<std::mutex> lock(lock_);
    if (loaded_) return &manager_;
    char path[256];
    if (!FormatEditorDataPath(path, sizeof path, world, relative_)) return nullptr;
    const bool reported = failedPath_ == path;
    EditorFolderFiles files(reported);
    if (manager_.Load(&files, path)) {
      loaded_ = true;
      return &manager_;
    }
    if (!reported) {
      failedPath_ = path;
      files.PrintToConsole("the editor plug-in could not read \"%s\"; it offers no choices from it", path);
    }
    return nullptr;
  }

  // Tests only: forgets what was read, so the next query reads again.
  void ResetForTest() {
    std::lock_guard<std::mutex> lock(lock_);
    manager_.Term();
    loaded_ = false;
    failedPath_.clear();
  }

 private:
  const char* relative_;
  std::mutex lock_;
  Manager manager_;
  bool loaded_ = false;
  std::string failedPath_;
};

// The model plug-in an AI plug-in holds: neither of its choice operations adds anything.
class CModelButeMgrPlugin {
 public:
  KRRESULT PreHookModelChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                               uint32_t maxCount, uint32_t maxLength) {
    return KR_NOT_HANDLED;
  }
  KRRESULT GetModelChoices(const char* worldName, const char* propertyName, char** strings, uint32_t* count,
                           uint32_t maxCount, uint32_t maxLength) {
    return KR_NOT_HANDLED;
  }
};
