#pragma once
// HUDMessageList: the notices the HUD shows over the game (pickups, objectives,
// intelligence texts). At most eight; each expires on its own, later lines of a full screen
// lasting longer. The interface manager owns one and draws it.
#include <cstddef>
#include <cstdint>

class HUDMessageList {
 public:
  static constexpr int kMaxEntries = 8;
  static constexpr size_t kTextBytes = 256;

  struct Entry {
    char text[kTextBytes] = {};
    float expiry = 0;  // engine seconds
  };

  // Nothing for a null or empty text. A full list drops its oldest entry first. The entry
  // at index i expires at now + 10 + 5 x min(i, 4) seconds.
  void AddMessage(const char* text, float now);
  // The text cut into lines of at most width characters: a line ends at a newline or the
  // end, or, when width characters pass without either, at the last blank among them (the
  // blank dropped) or after width characters; blanks and newlines after a cut are skipped.
  // Each non-empty line is added. Nothing for an empty text or a width of 7 or less.
  void AddWrappedMessage(const char* text, int32_t width, float now);
  // Removes the entries whose expiry is not after now, keeping the order of the rest.
  void Update(float now);
  void Clear();

  int32_t Count() const { return count_; }
  const Entry& Get(int32_t index) const { return entries_[index]; }
  // Grows whenever the list changes.
  uint32_t ChangeCounter() const { return changes_; }

 private:
  void Add(const char* text, size_t length, float now);

  Entry entries_[kMaxEntries];
  int32_t count_ = 0;
  uint32_t changes_ = 0;
};
