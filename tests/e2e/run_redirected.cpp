/*
 * Runs a child process with its three standard streams redirected and collects its output and exit
 * status. run_redirected prepares a descriptor for each stream, spawns the child, then loops: feed
 * stdin, check for exit, check the deadline, send an optional signal, poll and drain the pipes.
 * The loop ends once the child is reaped and both output pipes are closed, or when the timeout
 * passes. RunResult then prints as one line with unprintable bytes escaped.
 */
#include "run_redirected.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::string visible_bytes(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    // Through a signed char, byte 0xE9 would be negative and print as \xFFFFFFE9; the cast makes
    // it \xE9.
    auto b = static_cast<unsigned char>(ch);
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\\') {
      // Doubled so that a literal backslash followed by n stays distinct from an escaped newline.
      out += "\\\\";
    } else if (b < 0x20 || b >= 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string RunResult::describe() const {
  return status.describe() + "; stdout \"" + visible_bytes(out) + "\"; stderr \"" + visible_bytes(err) + "\"";
}

std::ostream& operator<<(std::ostream& os, const RunResult& r) {
  return os << r.describe();
}

namespace {

void read_available(int& fd, std::string& into) {
  char buf[65536];
  while (fd >= 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file or a real error closes the descriptor, while EAGAIN leaves it open for the next
    // round. n == 0 is tested first because errno means nothing then.
    if (n == 0 || errno != EAGAIN) close_fd(fd);
    break;
  }
}

}  // namespace

RunResult run_redirected(const RedirectedRun& run) {
  // A child that stops reading its input must not kill the test program.
  signal(SIGPIPE, SIG_IGN);
  SpawnRequest req;
  req.argv = run.argv;
  req.envp = build_environment(run.env);
  req.working_dir = run.working_dir;

  std::vector<int> child_side;
  struct CloseAll {
    std::vector<int>& fds;
    ~CloseAll() {
      for (int& fd : fds) close_fd(fd);
    }
  } closer{child_side};
  int in_w = -1, out_r = -1, err_r = -1;
  // Holds addresses, not values, because the descriptors are assigned later and change as the loop
  // closes them. This covers the exits by exception too.
  struct CloseParent {
    int* fds[3];
    ~CloseParent() {
      for (int* fd : fds) close_fd(*fd);
    }
  } parent_closer{{&in_w, &out_r, &err_r}};

  auto open_for_child = [&](const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("open " + path + ": " + strerror(errno));
    child_side.push_back(fd);
    return fd;
  };
  switch (run.stdin_kind) {
    case RedirectedRun::Stdin::bytes: {
      int p[2];
      make_pipe(p);
      child_side.push_back(p[0]);
      in_w = p[1];
      set_nonblocking(in_w);
      req.fds.push_back({0, p[0]});
      break;
    }
    case RedirectedRun::Stdin::file:
      req.fds.push_back({0, open_for_child(run.stdin_path, O_RDONLY)});
      break;
    case RedirectedRun::Stdin::dev_null:
      req.fds.push_back({0, open_for_child("/dev/null", O_RDONLY)});
      break;
    case RedirectedRun::Stdin::closed:
      req.fds.push_back({0, -1});
      break;
  }
  if (run.stdout_path.empty()) {
    int p[2];
    make_pipe(p);
    child_side.push_back(p[1]);
    out_r = p[0];
    set_nonblocking(out_r);
    req.fds.push_back({1, p[1]});
  } else {
    req.fds.push_back({1, open_for_child(run.stdout_path, O_WRONLY | O_CREAT | O_TRUNC)});
  }
  {
    int p[2];
    make_pipe(p);
    child_side.push_back(p[1]);
    err_r = p[0];
    set_nonblocking(err_r);
    req.fds.push_back({2, p[1]});
  }

  pid_t pid = spawn(req);
  // While the parent holds the write ends, its reads on stdout and stderr would never reach end of
  // file.
  for (int& fd : child_side) close_fd(fd);

  RunResult result;
  std::string pending = run.stdin_bytes;
  auto start = Clock::now();
  auto deadline = start + run.timeout;
  // Starting as true when no signal is requested keeps the empty optional from being dereferenced.
  bool signal_sent = !run.signal.has_value();
  bool reaped = false;
  for (;;) {
    // A full pipe gives EAGAIN and the loop moves on to drain output, so parent and child can't
    // block on each other. Other errors, such as EPIPE, drop the remaining input.
    while (in_w >= 0 && !pending.empty()) {
      ssize_t n = write(in_w, pending.data(), pending.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
          pending.clear();
          close_fd(in_w);
        }
        break;
      }
      pending.erase(0, static_cast<size_t>(n));
    }
    // Closing gives the child end of file; with no input bytes this happens on the first pass.
    if (in_w >= 0 && pending.empty() && !run.keep_stdin_open) close_fd(in_w);

    if (!reaped) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        reaped = true;
        result.status = ExitStatus::from_wait_status(st);
        // Anything the child left running would hold the pipes open.
        kill(-pid, SIGKILL);
        close_fd(in_w);
      }
    }
    if (reaped && out_r < 0 && err_r < 0) break;
    auto now = Clock::now();
    if (now >= deadline) {
      // A child that exited while something else still holds its pipes keeps
      // its real status.
      if (!reaped) {
        kill_and_reap(pid);
        result.status = ExitStatus{};
      }
      break;
    }
    // An empty signal_after_output is found at position 0, so only the delay counts. Output sent
    // to stdout_path isn't in result.out yet.
    if (!signal_sent && now - start >= run.signal_after &&
        result.out.find(run.signal_after_output) != std::string::npos) {
      kill(pid, *run.signal);
      signal_sent = true;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (out_r >= 0) fds[n++] = {out_r, POLLIN, 0};
    if (err_r >= 0) fds[n++] = {err_r, POLLIN, 0};
    if (in_w >= 0 && !pending.empty()) fds[n++] = {in_w, POLLOUT, 0};
    // The 10 ms limit lets exit, signal time and deadline be noticed while the pipes are quiet.
    poll(fds, n, 10);
    read_available(out_r, result.out);
    read_available(err_r, result.err);
  }
  if (!run.stdout_path.empty()) {
    struct stat st {};
    // Only regular files are read back; a device such as /dev/zero would never end.
    if (stat(run.stdout_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      std::ifstream f(run.stdout_path, std::ios::binary);
      result.out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  }
  return result;
}

}  // namespace e2e
