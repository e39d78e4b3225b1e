/*
 * Splits a typed line into tokens and gives them to the command named by the first one, or failing
 * that to the variable registry. Commands are looked up first, so one hides a variable of the same
 * name. A line with no tokens leaves no trace in the history; others are recorded before dispatch.
 */
#include "app/base/console.h"

#include "app/base/cvar.h"

namespace drev::engine {

std::vector<std::string> TokenizeCommandLine(const char* line) {
  std::vector<std::string> tokens;
  if (!line) return tokens;
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string token;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') token += *p++;
      // An empty pair of quotes still yields a token, so a variable can be set to empty text.
      if (*p == '"') ++p;
    } else {
      while (*p && *p != ' ' && *p != '\t') token += *p++;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

void Console::Execute(const char* line) {
  if (!line || !*line) return;
  std::vector<std::string> tokens = TokenizeCommandLine(line);
  if (tokens.empty()) return;
  if (history_.size() >= kHistoryLines) history_.pop_front();
  history_.emplace_back(line);

  std::string name = tokens[0];
  bool archiving = false;
  // Only the lookup name loses the "+": "+fov 90" sets fov to 90 and marks it archived.
  if (!name.empty() && name[0] == '+') {
    name.erase(0, 1);
    archiving = true;
  }
  auto it = commands_.find(name);
  if (it != commands_.end()) {
    // Copied so that a handler may replace its own command.
    Handler handler = it->second.handler;
    if (handler) handler(tokens);
    return;
  }
  if (!registry_ || tokens.size() < 2) return;
  if (CVar* var = registry_->Find(name.c_str())) {
    var->SetString(tokens[1].c_str());
    if (archiving) var->MarkArchived();
  } else {
    registry_->RegisterString(name.c_str(), tokens[1].c_str(), archiving ? kCVarArchive : 0);
  }
}

void Console::AddCommand(const std::string& name, Handler handler, const std::string& help) {
  commands_[name] = Command{std::move(handler), help};
}

const std::string* Console::CommandHelp(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second.help;
}

}  // namespace drev::engine
