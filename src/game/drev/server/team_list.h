#pragma once
// The multiplayer teams: a list of teams (newest first), each with its members (newest
// first), and a table from client id to team id that RebuildClientTable refreshes.
#include <cstdint>

struct TeamMember {
  TeamMember* next = nullptr;
  TeamMember* prev = nullptr;
  int32_t clientId = -1;
  int32_t counters[2] = {0, 0};
  int32_t value = 0;
};

struct Team {
  Team* next = nullptr;
  Team* prev = nullptr;
  char name[128] = {};
  int32_t id = 0;
  int32_t value = 0;
  TeamMember* head = nullptr;
  TeamMember* tail = nullptr;
  int32_t memberCount = 0;
  int32_t counters[2] = {0, 0};
  int32_t score = 0;

  int AddScore(int32_t points) {
    score += points;
    return 1;
  }
};

class TeamList {
 public:
  static constexpr int kClientTableSize = 256;
  // The random draw of the tie-break: an integer 0 to 99 inclusive.
  using RandomFn = int32_t (*)(int32_t min, int32_t max);

  TeamList();
  ~TeamList();
  TeamList(const TeamList&) = delete;
  TeamList& operator=(const TeamList&) = delete;

  Team* AddTeam(int32_t id, const char* name, int32_t value);
  TeamMember* AddMember(int32_t teamId, int32_t clientId, int32_t value);
  int MoveMember(int32_t clientId, Team* target, bool reset);
  int RemoveMember(int32_t clientId);
  Team* FindTeam(int32_t teamId) const;
  Team* FindTeamOfClient(int32_t clientId) const;
  // -1 for ids outside 0..255.
  int32_t GetTeamOfClient(int32_t clientId) const;
  int RebuildClientTable();
  Team* GetSmallestTeam(bool tieBreak) const;
  void Clear();

  Team* First() const { return head_; }
  int32_t Count() const { return count_; }
  void SetRandom(RandomFn random) { random_ = random; }

 private:
  TeamMember* FindMember(int32_t clientId, Team** team) const;

  Team* head_ = nullptr;
  Team* tail_ = nullptr;
  int32_t count_ = 0;
  int32_t clientTable_[kClientTableSize];
  RandomFn random_;
};
