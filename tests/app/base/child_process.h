#pragma once
// Runs a program as a child process for tests that must watch a whole process: its exit
// code or signal and what it wrote to stdout and stderr.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;  // the process environment (POSIX)

namespace drev::test {

struct ChildResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the ending signal, 0 when it exited
  std::string out;
  std::string err;
};

struct ChildOptions {
  std::vector<std::pair<std::string, std::string>> set_env;
  std::vector<std::string> unset_env;
  std::string working_dir;  // empty: the test's own
  // stderr goes into the stdout capture, so lines of both keep the order they were written in
  // (err stays empty).
  bool merge_streams = false;
  // For a program that runs until asked to stop: once its output holds these texts, each after
  // the one before, or once stop_after_seconds have passed (when above 0), it gets SIGTERM (and
  // SIGKILL should it still run 20 seconds later). Every time here is real time.
  std::vector<std::string> stop_when_output_has;
  // When set, the texts alone are not enough: the output so far (the texts showed, or there
  // are none to wait for) must also satisfy this, for an event the program tells only through
  // a file it wrote (a frame dump). Called from the polling loop.
  std::function<bool(const std::string& out)> stop_when;
  double stop_after_seconds = 0;
  // How long the program runs on once the texts showed.
  double stop_delay_seconds = 0;
  // The signal sent first once the texts showed (SIGKILL for a test that kills the program
  // at a chosen point); the time limit always sends SIGTERM first.
  int stop_signal = SIGTERM;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `scratch` is a folder for the two capture files. Everything the child needs is built
// before fork(), so the child only calls async-signal-safe functions before exec.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const ChildOptions& options, const std::string& scratch) {
  const std::string out_path = scratch + "/child.out";
  const std::string err_path = scratch + "/child.err";

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& n : options.unset_env) drop = drop || n == name;
    for (const auto& kv : options.set_env) drop = drop || kv.first == name;
    if (!drop) env.push_back(entry);
  }
  // A later setting of the same name wins.
  for (size_t i = 0; i < options.set_env.size(); ++i) {
    bool overridden = false;
    for (size_t j = i + 1; j < options.set_env.size(); ++j) {
      overridden = overridden || options.set_env[j].first == options.set_env[i].first;
    }
    if (!overridden) env.push_back(options.set_env[i].first + "=" + options.set_env[i].second);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const char* dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();

  // The captures start empty before the child runs, so that the poll never reads what an
  // earlier run in the same folder left there.
  std::ofstream(out_path, std::ios::binary | std::ios::trunc);
  if (!options.merge_streams) std::ofstream(err_path, std::ios::binary | std::ios::trunc);

  ChildResult result;
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    int err = options.merge_streams ? out : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (dir && ::chdir(dir) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  const bool watched =
      !options.stop_when_output_has.empty() || options.stop_when || options.stop_after_seconds > 0;
  if (pid > 0 && watched) {
    // Every 20 ms: stop the child once the texts showed or the time is up. The times are
    // real time (a round lasts longer than its sleep on a busy machine), and each round reads
    // and searches only what the output gained since the round before.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    Clock::time_point seen_at, term_at;
    bool seen = false;
    int signals_sent = 0;
    std::string out;
    std::ifstream growing;
    size_t texts_found = 0, search_from = 0;
    const bool reads = !options.stop_when_output_has.empty() || static_cast<bool>(options.stop_when);
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid || done < 0) break;
      if (signals_sent == 0) {
        if (!seen && reads) {
          if (!growing.is_open()) growing.open(out_path, std::ios::binary);
          if (growing.is_open()) {
            growing.clear();
            char chunk[1 << 16];
            while (growing.read(chunk, sizeof chunk) || growing.gcount() > 0) {
              out.append(chunk, static_cast<size_t>(growing.gcount()));
              if (growing.eof()) break;
            }
          }
          // Each text after the one before; a text not there yet may still end in what comes.
          while (texts_found < options.stop_when_output_has.size()) {
            const std::string& text = options.stop_when_output_has[texts_found];
            const size_t at = out.find(text, search_from);
            if (at == std::string::npos) {
              if (out.size() >= text.size()) search_from = std::max(search_from, out.size() - text.size() + 1);
              break;
            }
            search_from = at + text.size();
            ++texts_found;
          }
          seen = texts_found == options.stop_when_output_has.size() && (!options.stop_when || options.stop_when(out));
          if (seen) seen_at = Clock::now();
        }
        const bool due = seen && since(seen_at) >= options.stop_delay_seconds;
        const bool late = options.stop_after_seconds > 0 && since(started) >= options.stop_after_seconds;
        if (due || late) {
          ::kill(pid, due ? options.stop_signal : SIGTERM);
          signals_sent = 1;
          term_at = Clock::now();
        }
      } else if (signals_sent == 1 && since(term_at) >= 20.0) {
        ::kill(pid, SIGKILL);
        signals_sent = 2;
      }
      ::usleep(20000);
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  } else if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.out = ReadWholeFile(out_path);
  result.err = options.merge_streams ? std::string() : ReadWholeFile(err_path);
  return result;
}

}  // namespace drev::test
