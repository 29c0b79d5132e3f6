/*
 * Starts a program in its own session with a chosen environment and descriptor layout, then waits
 * for it or kills it. spawn prepares the path and argument arrays in the parent, forks, and lets
 * the child rearrange itself and exec while the parent blocks on a close-on-exec pipe: end of file
 * there means that exec succeeded, two ints name the failed step and its errno. The returned pid
 * is the caller's to reap, through wait_within, whose raw status ExitStatus::from_wait_status
 * decodes, or through kill_and_reap.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {

// A status that is neither an exit nor a death by signal keeps the defaults: kind timed_out, code
// -1, signal 0.
ExitStatus ExitStatus::from_wait_status(int wait_status) {
  ExitStatus s;
  if (WIFEXITED(wait_status)) {
    s.kind = Kind::exited;
    s.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    s.kind = Kind::signaled;
    s.signal = WTERMSIG(wait_status);
  }
  return s;
}

std::string ExitStatus::describe() const {
  switch (kind) {
    case Kind::exited:
      return "exited with status " + std::to_string(code);
    case Kind::signaled:
      return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    case Kind::timed_out:
      break;
  }
  return "still running when the wait timed out";
}

std::ostream& operator<<(std::ostream& os, const ExitStatus& status) {
  return os << status.describe();
}

namespace {

std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// The child reports a failed step through the close-on-exec pipe as two ints.
enum class Step : int { fd_setup = 1, session, controlling_tty, chdir, exec };

// errno is copied before write can change it. _exit skips the atexit handlers and stdio buffers
// that the child inherited from the parent, which would otherwise run and flush twice.
[[noreturn]] void child_fail(int report_fd, Step step) {
  int msg[2] = {static_cast<int>(step), errno};
  ssize_t ignored = write(report_fd, msg, sizeof msg);
  (void)ignored;
  _exit(127);
}

const char* step_name(Step step) {
  switch (step) {
    case Step::fd_setup:
      return "setting up file descriptors";
    case Step::session:
      return "setsid";
    case Step::controlling_tty:
      return "TIOCSCTTY";
    case Step::chdir:
      return "chdir";
    case Step::exec:
      return "exec";
  }
  return "?";
}

// PATH is searched before the fork so that the child only calls exec.
std::string resolve_program(const std::string& name, const std::vector<std::string>& envp) {
  if (name.find('/') != std::string::npos) return name;
  // Used only when envp has no PATH entry. The search follows the child's PATH, not the parent's,
  // and the last such entry wins.
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : envp)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  size_t start = 0;
  // The <= lets an empty last entry count: for "/bin:" (size 5) start goes 0, then 5, where "." is
  // tried, then 6, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry stands for the current directory.
    const std::string dir = end == start ? std::string(".") : path.substr(start, end - start);
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

}  // namespace

std::vector<std::string> build_environment(const Environment& env) {
  std::vector<std::string> out;
  auto named_in = [](const std::vector<std::string>& list, const std::string& name, bool entries) {
    for (const auto& item : list)
      if ((entries ? name_of(item) : item) == name) return true;
    return false;
  };
  if (env.inherit) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      std::string name = name_of(entry);
      // Inherited entries give way to both lists, but those in set are appended without a look at
      // unset. With LANG=C in set and LANG in unset, the result holds LANG=C once.
      if (named_in(env.unset, name, false) || named_in(env.set, name, true)) continue;
      out.push_back(entry);
    }
  }
  for (const auto& entry : env.set) out.push_back(entry);
  return out;
}

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + strerror(errno));
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The -1 makes a second call on the same variable do nothing, so a reused descriptor number is not
// closed by mistake.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

pid_t spawn(const SpawnRequest& request) {
  if (request.argv.empty()) throw std::invalid_argument("spawn: empty argv");
  // Everything the child needs is laid out before the fork: after it, only
  // async-signal-safe calls are made.
  std::string program = resolve_program(request.argv[0], request.envp);
  std::vector<char*> argv;
  // The pointers borrow the request's strings, which must stay alive until the exec.
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : request.envp) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<FdPlan> plan = request.fds;
  std::vector<int> high(plan.size(), -1);

  int report[2];
  make_pipe(report);
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    throw std::runtime_error(std::string("fork: ") + strerror(err));
  }
  if (pid == 0) {
    close(report[0]);
    sigset_t all;
    sigemptyset(&all);
    // The signal mask and ignored signals survive an exec, so both are reset here.
    sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    // Must come before TIOCSCTTY, which only a session leader without a terminal may use.
    if (setsid() < 0) child_fail(report[1], Step::session);
    if (request.controlling_tty >= 0 && ioctl(request.controlling_tty, TIOCSCTTY, 0) != 0)
      child_fail(report[1], Step::controlling_tty);
    // A source may itself be 0, 1 or 2 (when the test runner started with a
    // standard stream closed), so every source is first moved out of the way.
    for (size_t i = 0; i < plan.size(); ++i) {
      if (plan[i].source < 0) continue;
      // The copies are close-on-exec and vanish at the exec; dup2 clears that flag on the targets,
      // which stay open.
      high[i] = fcntl(plan[i].source, F_DUPFD_CLOEXEC, 10);
      if (high[i] < 0) child_fail(report[1], Step::fd_setup);
    }
    for (size_t i = 0; i < plan.size(); ++i) {
      if (plan[i].source < 0) {
        close(plan[i].target);
      } else if (dup2(high[i], plan[i].target) < 0) {
        child_fail(report[1], Step::fd_setup);
      }
    }
    if (!request.working_dir.empty() && chdir(request.working_dir.c_str()) != 0)
      child_fail(report[1], Step::chdir);
    execve(program.c_str(), argv.data(), envp.data());
    child_fail(report[1], Step::exec);
  }
  // While the parent held this end open, the read below would never see end of file.
  close(report[1]);
  int msg[2] = {0, 0};
  ssize_t got;
  do {
    got = read(report[0], msg, sizeof msg);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    throw std::runtime_error("cannot start " + program + ": " + step_name(static_cast<Step>(msg[0])) + ": " +
                             strerror(msg[1]));
  }
  return pid;
}

void kill_and_reap(pid_t pid) {
  if (pid <= 0) return;
  // After setsid the child's group number is its pid, so this also reaches descendants that stayed
  // in the group.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Polls every 10 ms, testing the child before the deadline, so a limit of 0 still checks once. A
// returned status means that the pid is reaped and must not be signalled again.
std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(10000);
  }
}

}  // namespace e2e
