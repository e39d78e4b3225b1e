// Every registered game class has a row in docs/game-classes.md naming the demo level that
// reaches it, and a level said to place a class places it: the registry of the program (this
// binary takes the same game objects as the program does) against the demo's worlds. A class
// no level reaches ("waits") fails, and so does a row whose test the test tree lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/assets/world_file.h"
#include "game/drev/server/server_class_registry.h"
#include "support/demo/demo_data.h"
#include "support/demo/demo_levels.h"

namespace drev::test {
namespace {

struct Row {
  std::string level, test, how;
  int line = 0;
};

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t at = 0;
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  return s.substr(at);
}

std::string Unquoted(std::string s) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
  return s;
}

// The table's rows by class: "| `Class` | level | test | how |".
std::map<std::string, Row> ReadTable(std::vector<std::string>* problems) {
  std::map<std::string, Row> rows;
  std::ifstream in(DREV_GAME_CLASSES_DOC);
  if (!in) {
    problems->push_back(std::string("cannot read ") + DREV_GAME_CLASSES_DOC);
    return rows;
  }
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream s(line.substr(1));
    for (std::string cell; std::getline(s, cell, '|');) cells.push_back(Trim(cell));
    if (cells.size() < 4) {
      problems->push_back("line " + std::to_string(n) + ": a row needs class, level, test and how");
      continue;
    }
    const std::string name = Unquoted(cells[0]);
    if (rows.count(name)) problems->push_back("line " + std::to_string(n) + ": `" + name + "` has a second row");
    rows[name] = {Unquoted(cells[1]), Unquoted(cells[2]), cells[3], n};
  }
  return rows;
}

// The class names each demo world places (the room with every object its variants add).
std::map<std::string, std::set<std::string>> PlacedClasses() {
  std::map<std::string, std::string> worlds;
  std::vector<ObjectSpec> more;
  for (DemoGuard guard : {DemoGuard::kSentry, DemoGuard::kPatrol, DemoGuard::kSearcher})
    for (ObjectSpec& o : DemoGuardObjects(guard)) more.push_back(std::move(o));
  for (ObjectSpec& o : DemoClerkObjects()) more.push_back(std::move(o));
  for (ObjectSpec& o : DemoEffectPieceObjects()) more.push_back(std::move(o));
  worlds[kDemoWorldName] = DemoWorld().WorldBytesWith(more);
  worlds[kDemoAnnexWorldName] = DemoAnnexWorldBytes();
  for (const DemoLevel& level : DemoLevels()) worlds[level.world] = level.world_bytes();
  std::map<std::string, std::set<std::string>> placed;
  for (const auto& [name, bytes] : worlds) {
    assets::WorldFile world;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_TRUE(assets::ParseWorldFile({data, bytes.size()}, world)) << name;
    std::set<std::string>& classes = placed[name];
    for (const assets::WorldFileObject& o : world.objects) classes.insert(o.class_name);
  }
  return placed;
}

// Every test file's text, for the table's test names to be looked up in.
std::string TestSources() {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DREV_TESTS_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

// Whether the row's test ("Suite.Case", or a whole "Suite", the first name of the cell) is
// defined in the test tree.
bool TestDefined(const std::string& sources, const std::string& cell) {
  size_t end = 0;
  while (end < cell.size() && (std::isalnum(static_cast<unsigned char>(cell[end])) || cell[end] == '_' || cell[end] == '.'))
    ++end;
  const std::string name = cell.substr(0, end);
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return sources.find("(" + name + ",") != std::string::npos;
  return sources.find("(" + name.substr(0, dot) + ", " + name.substr(dot + 1) + ")") != std::string::npos;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

TEST(GameClassCoverage, EveryRegisteredClassHasARowAndEveryPlacedRowIsPlaced) {
  std::vector<std::string> problems;
  const std::map<std::string, Row> rows = ReadTable(&problems);
  const std::map<std::string, std::set<std::string>> placed = PlacedClasses();
  const std::string sources = TestSources();
  std::set<std::string> registered;
  for (const ServerClassLink* link = GetServerClassChain(); link; link = link->next)
    registered.insert(link->record->name);
  ASSERT_GT(registered.size(), 50u) << "the game's classes did not register in this binary";
  for (const std::string& name : registered) {
    auto row = rows.find(name);
    // A family row ("`AI_GOOD_*`") covers the classes of its prefix that have no row of their own.
    if (row == rows.end())
      for (auto r = rows.begin(); r != rows.end(); ++r)
        if (r->first.size() > 1 && r->first.back() == '*' &&
            name.compare(0, r->first.size() - 1, r->first, 0, r->first.size() - 1) == 0 &&
            (row == rows.end() || r->first.size() > row->first.size()))
          row = r;
    if (row == rows.end()) {
      problems.push_back("`" + name + "` is registered and in no row");
      continue;
    }
    const Row& r = row->second;
    const std::string where = "line " + std::to_string(r.line) + ": `" + name + "`";
    if (r.how.rfind("waits", 0) == 0) {
      problems.push_back(where + " is reached by no level (" + r.how + ")");
      continue;
    }
    if (r.how.rfind("placed", 0) == 0) {
      const auto world = std::find_if(placed.begin(), placed.end(),
                                      [&](const auto& w) { return SameName(w.first, r.level); });
      if (world == placed.end()) {
        problems.push_back(where + " names the level '" + r.level + "', which is no demo world");
      } else if (row->first.back() != '*' &&
                 std::none_of(world->second.begin(), world->second.end(),
                              [&](const std::string& c) { return SameName(c, name); })) {
        problems.push_back(where + " is said to be placed in " + r.level + ", which places no object of it");
      }
    } else if (r.how.rfind("made", 0) != 0 && r.how.rfind("base", 0) != 0) {
      problems.push_back(where + ": how it is reached must start with placed, made, base or waits");
    }
    if (r.how.rfind("base", 0) != 0 && r.test.empty()) problems.push_back(where + " names no test");
    if (!r.test.empty() && !TestDefined(sources, r.test))
      problems.push_back(where + " names the test '" + r.test + "', which the test tree does not define");
  }
  for (const auto& [name, row] : rows)
    if (name.back() != '*' && !registered.count(name))
      problems.push_back("line " + std::to_string(row.line) + ": `" + name + "` is not a registered class");
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace drev::test
