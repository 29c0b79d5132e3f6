// A stand-in program for the harness's own tests: it asks the terminal
// questions, reports on its session and window, and can leave the terminal
// in raw mode on purpose.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The handler sets this and the loop in winch() polls it; volatile makes each pass read it afresh,
// and sig_atomic_t is a type a handler may write.
volatile sig_atomic_t winch_seen = 0;

void on_winch(int) {
  winch_seen = 1;
}

// Only the pair \e is turned into ESC, so \e[c becomes ESC [ c; any other backslash is copied as
// it stands.
std::string unescape(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (s[0] == '\\' && s[1] == 'e') {
      out += '\x1b';
      ++s;
    } else {
      out += *s;
    }
  }
  return out;
}

std::string escape(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    // Without the cast a byte from 0x80 up could be negative where char is signed; with it 0xd0
    // comes out as \xd0.
    auto b = static_cast<unsigned char>(ch);
    if (b == 0x1b) {
      out += "\\e";
    } else if (b < 0x20 || b >= 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// Hands the earlier settings back in `saved` for the caller to restore. Raw mode also stops the
// terminal turning LF into CR LF, hence the "\r\n" written while it lasts.
void make_raw(termios& saved) {
  tcgetattr(0, &saved);
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
}

void write_all(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(1, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Whether `got` holds a device-attributes reply: ESC [ ? digits and ; then c.
bool has_da_reply(const std::string& got) {
  for (size_t at = got.find("\x1b[?"); at != std::string::npos; at = got.find("\x1b[?", at + 1)) {
    // In ESC [ ? 6 2 ; 2 2 c the scan stops at the c. A reply cut short gives npos, so query()
    // reads on.
    size_t end = got.find_first_not_of("0123456789;", at + 3);
    if (end != std::string::npos && got[end] == 'c') return true;
  }
  return false;
}

// Writes the query, then collects the answer up to the device-attributes
// reply or until `timeout_ms` passes without one.
int query(const char* what, int timeout_ms) {
  termios saved{};
  make_raw(saved);
  write_all(unescape(what));
  std::string got;
  while (!has_da_reply(got)) {
    pollfd p{0, POLLIN, 0};
    // The timeout starts anew with each piece that arrives.
    if (poll(&p, 1, timeout_ms) <= 0) break;
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  tcsetattr(0, TCSANOW, &saved);
  write_all("reply: " + (got.empty() ? std::string("none") : escape(got)) + "\r\n");
  // Any bytes at all count as an answer; 3 keeps silence apart from the 2 of a usage error.
  return got.empty() ? 3 : 0;
}

std::string size_text(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return "none";
  return std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row);
}

int info() {
  bool leader = getsid(0) == getpid();
  bool foreground = isatty(0) && tcgetpgrp(0) == getpgrp();
  // The size falls back to standard input's terminal when standard output is redirected.
  std::string out = std::string("leader=") + (leader ? "yes" : "no") +
                    " foreground=" + (foreground ? "yes" : "no") + " stdin=" + (isatty(0) ? "tty" : "other") +
                    " stdout=" + (isatty(1) ? "tty" : "other") + " size=" + size_text(isatty(1) ? 1 : 0) +
                    "\n";
  write_all(out);
  return 0;
}

int winch() {
  // The handler stands before the first size is written, so a resize made in answer to that line
  // is noticed.
  signal(SIGWINCH, on_winch);
  write_all("size=" + size_text(1) + "\n");
  // At most 500 waits of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !winch_seen; ++i) usleep(10000);
  write_all(std::string(winch_seen ? "resized=" : "no-resize=") + size_text(1) + "\n");
  return 0;
}

int keys(int count) {
  termios saved{};
  make_raw(saved);
  // Written once raw mode is on, so keys sent after it are neither echoed nor held back for a line
  // end.
  write_all("ready\r\n");
  std::string got;
  // Counts bytes, not key presses: an arrow key sent as ESC [ D uses up three.
  while (static_cast<int>(got.size()) < count) {
    char c;
    if (read(0, &c, 1) != 1) break;
    got += c;
  }
  tcsetattr(0, TCSANOW, &saved);
  write_all("keys: " + escape(got) + "\r\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: term_probe query SEQ [MS] | info | winch | keys N | raw-exit\n");
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "query" && argc >= 3) return query(argv[2], argc >= 4 ? atoi(argv[3]) : 1000);
  if (cmd == "info") return info();
  if (cmd == "winch") return winch();
  if (cmd == "keys" && argc >= 3) return keys(atoi(argv[2]));
  if (cmd == "raw-exit") {
    termios saved{};
    // `saved` is deliberately not restored: the settings belong to the terminal and outlast the
    // process.
    make_raw(saved);
    write_all("left raw\r\n");
    return 0;
  }
  fprintf(stderr, "term_probe: unknown command %s\n", cmd.c_str());
  return 2;
}
