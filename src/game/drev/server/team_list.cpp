/*
 * Owns teams and members as heap nodes in doubly linked lists, whose links and counts change only
 * through PushFront and Unlink. Searches by client walk the lists, while GetTeamOfClient reads a
 * table that adding, moving or removing a member leaves untouched, so RebuildClientTable has to
 * follow such changes before that answer is current. Moving a member relinks the same node, so
 * pointers to it survive until RemoveMember or Clear deletes it.
 */
#include "drev/server/team_list.h"

#include <cstring>

#include "drev/shared/game_random.h"

namespace {

template <typename T>
void PushFront(T*& head, T*& tail, int32_t& count, T* item) {
  item->prev = nullptr;
  item->next = head;
  if (head) head->prev = item;
  head = item;
  if (!tail) tail = item;
  ++count;
}

template <typename T>
void Unlink(T*& head, T*& tail, int32_t& count, T* item) {
  // The item must belong to the list whose head, tail and count are passed: at an end of the list
  // the missing neighbour makes head or tail move instead.
  if (item->prev) item->prev->next = item->next;
  else head = item->next;
  if (item->next) item->next->prev = item->prev;
  else tail = item->prev;
  item->next = item->prev = nullptr;
  --count;
}

}  // namespace

TeamList::TeamList() : random_(&GetRandom) {
  for (int32_t& t : clientTable_) t = -1;
}

TeamList::~TeamList() { Clear(); }

Team* TeamList::AddTeam(int32_t id, const char* name, int32_t value) {
  Team* team = new Team();
  team->id = id;
  team->value = value;
  if (name) {
    // Takes at most 127 characters; strncpy adds no terminator when the name reaches that limit,
    // hence the next line.
    std::strncpy(team->name, name, sizeof team->name - 1);
    team->name[sizeof team->name - 1] = 0;
  }
  PushFront(head_, tail_, count_, team);
  return team;
}

TeamMember* TeamList::AddMember(int32_t teamId, int32_t clientId, int32_t value) {
  Team* team = FindTeam(teamId);
  if (!team) return nullptr;
  auto* member = new TeamMember();
  member->clientId = clientId;
  member->value = value;
  PushFront(team->head, team->tail, team->memberCount, member);
  return member;
}

TeamMember* TeamList::FindMember(int32_t clientId, Team** owner) const {
  for (Team* t = head_; t; t = t->next) {
    for (TeamMember* m = t->head; m; m = m->next) {
      if (m->clientId != clientId) continue;
      if (owner) *owner = t;
      return m;
    }
  }
  return nullptr;
}

int TeamList::MoveMember(int32_t clientId, Team* target, bool reset) {
  Team* from = nullptr;
  TeamMember* m = FindMember(clientId, &from);
  // Checked before unlinking, so a null target leaves the member in its team.
  if (!m || !target) return 0;
  Unlink(from->head, from->tail, from->memberCount, m);
  if (reset) m->counters[0] = m->counters[1] = 0;
  PushFront(target->head, target->tail, target->memberCount, m);
  return 1;
}

int TeamList::RemoveMember(int32_t clientId) {
  Team* from = nullptr;
  TeamMember* m = FindMember(clientId, &from);
  if (!m) return 0;
  Unlink(from->head, from->tail, from->memberCount, m);
  delete m;
  return 1;
}

Team* TeamList::FindTeam(int32_t teamId) const {
  for (Team* t = head_; t; t = t->next) {
    if (t->id == teamId) return t;
  }
  return nullptr;
}

Team* TeamList::FindTeamOfClient(int32_t clientId) const {
  Team* t = nullptr;
  return FindMember(clientId, &t) ? t : nullptr;
}

int32_t TeamList::GetTeamOfClient(int32_t clientId) const {
  if (clientId < 0 || clientId >= kClientTableSize) return -1;
  return clientTable_[clientId];
}

int TeamList::RebuildClientTable() {
  for (int32_t& t : clientTable_) t = -1;
  for (Team* t = head_; t; t = t->next) {
    for (TeamMember* m = t->head; m; m = m->next) {
      if (m->clientId >= 0 && m->clientId < kClientTableSize) clientTable_[m->clientId] = t->id;
    }
  }
  return 1;
}

Team* TeamList::GetSmallestTeam(bool tieBreak) const {
  int32_t minimum = 9999999;
  Team* result = nullptr;
  for (Team* t = head_; t; t = t->next) {
    // The strict comparison keeps the first of equal teams, the newest. With tieBreak a later
    // equal team takes over on a draw of 51 to 99. Without teams the result stays null.
    if (t->memberCount < minimum) {
      result = t;
      minimum = t->memberCount;
    } else if (tieBreak && t->memberCount == minimum && random_(0, 99) > 50) {
      result = t;
    }
  }
  return result;
}

void TeamList::Clear() {
  while (Team* t = head_) {
    while (TeamMember* m = t->head) {
      // Members go before their team, which holds the only list that reaches them; Unlink advances
      // the head and so ends both loops.
      Unlink(t->head, t->tail, t->memberCount, m);
      delete m;
    }
    Unlink(head_, tail_, count_, t);
    delete t;
  }
}
