// Starting a child process for the end-to-end tests: its environment, its
// file descriptors, its session, and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How a child ended, or that it had not ended when the wait ran out.
struct ExitStatus {
  enum class Kind { exited, signaled, timed_out };
  Kind kind = Kind::timed_out;
  int code = -1;   // exit status when kind == exited
  int signal = 0;  // terminating signal when kind == signaled

  static ExitStatus from_wait_status(int wait_status);
  bool exited_with(int expected) const { return kind == Kind::exited && code == expected; }
  bool killed_by(int expected) const { return kind == Kind::signaled && signal == expected; }
  bool timed_out() const { return kind == Kind::timed_out; }
  std::string describe() const;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& status);

// The child's environment: the parent's (unless inherit is false), less the
// names in `unset`, plus `set`, each NAME=value of which replaces or adds its
// name. By default the settings that change what the program shows (locale,
// terminal type and size, the arithmetic switch) are not inherited, so that a
// developer's or CI's environment cannot change a test's outcome.
struct Environment {
  bool inherit = true;
  std::vector<std::string> set;
  std::vector<std::string> unset = {"LANG",       "LANGUAGE", "LC_ALL",  "LC_CTYPE", "LC_MESSAGES",
                                    "LC_NUMERIC", "TERM",     "COLUMNS", "LINES",    "NO87"};
};
std::vector<std::string> build_environment(const Environment& env);

// One file descriptor of the child: `target` becomes a copy of `source`, or is
// closed when source is -1.
struct FdPlan {
  int target;
  int source;
};

struct SpawnRequest {
  std::vector<std::string> argv;
  std::vector<std::string> envp;
  std::vector<FdPlan> fds;
  int controlling_tty = -1;  // after setsid(), made the controlling terminal
  std::string working_dir;
};

// Forks and execs. The child always starts a new session (so without a
// controlling_tty it has no terminal at all), with default signal dispositions
// and an empty signal mask. Throws std::runtime_error when the program cannot
// be started, with the reason the child met.
pid_t spawn(const SpawnRequest& request);

// Sends SIGKILL to the child's process group and the child, and reaps it.
void kill_and_reap(pid_t pid);

// Waits up to `limit` for the child to end; its wait status, or none (the
// child still runs, and the caller kills it).
std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds limit);

// Opens a pipe whose two ends are close-on-exec; throws on failure.
void make_pipe(int fds[2]);
void set_nonblocking(int fd);
void close_fd(int& fd);

}  // namespace e2e
