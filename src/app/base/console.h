#pragma once
// Console lines: a registered command receives the line's tokens; any other name sets
// (or creates) the console variable of that name from the second token.
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace drev::engine {

class CVarRegistry;

// Spaces and tabs separate tokens; a token opened by a double quote runs to the next one
// (or the end); no escapes; "a"b gives a and b.
std::vector<std::string> TokenizeCommandLine(const char* line);

class Console {
 public:
  static constexpr size_t kHistoryLines = 256;
  // The handler gets every token, its own first, exactly as typed (a leading "+" kept).
  using Handler = std::function<void(const std::vector<std::string>& tokens)>;

  explicit Console(CVarRegistry* registry) : registry_(registry) {}

  // Main thread only.
  void Execute(const char* line);
  void AddCommand(const std::string& name, Handler handler, const std::string& help);
  bool HasCommand(const std::string& name) const { return commands_.count(name) != 0; }
  const std::string* CommandHelp(const std::string& name) const;
  size_t CommandCount() const { return commands_.size(); }
  const std::deque<std::string>& History() const { return history_; }

 private:
  struct Command {
    Handler handler;
    std::string help;
  };
  CVarRegistry* registry_;
  std::unordered_map<std::string, Command> commands_;
  std::deque<std::string> history_;
};

}  // namespace drev::engine
