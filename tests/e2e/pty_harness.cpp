/*
 * Starts a child program on a pseudo-terminal and plays the terminal for it, with libvterm as the
 * screen. Set-up opens the pty, the emulator and any pipes, then spawns the child; after that
 * bytes move only when the caller pumps, waits, sends or hangs up, as no thread runs in the
 * background. Output from the master is kept raw, scanned for CSI sequences and fed to the
 * emulator, whose answers are queued back to the child. The screen and record accessors therefore
 * show the state as of the last pump, while the termios accessors ask the kernel directly.
 */
#include "pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <sstream>
#include <stdexcept>

namespace e2e {

// Only the fields that belong to the kind are compared, so an indexed colour never equals an rgb
// one, even if both would look the same.
bool Color::operator==(const Color& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::default_color:
      return true;
    case Kind::indexed:
      return index == o.index;
    case Kind::rgb:
      return red == o.red && green == o.green && blue == o.blue;
  }
  return false;
}

std::string Color::describe() const {
  switch (kind) {
    case Kind::default_color:
      return "default";
    case Kind::indexed:
      return "index " + std::to_string(index);
    case Kind::rgb:
      return "rgb(" + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue) + ")";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, const Color& c) {
  return os << c.describe();
}

std::ostream& operator<<(std::ostream& os, CursorShape shape) {
  switch (shape) {
    case CursorShape::block:
      return os << "block";
    case CursorShape::underline:
      return os << "underline";
    case CursorShape::bar:
      return os << "bar";
  }
  return os << "?";
}

std::ostream& operator<<(std::ostream& os, const Position& p) {
  return os << "row " << p.row << ", column " << p.col;
}

namespace {

// Encodes one code point by its size class. U+043C takes two bytes: 0xC0 | 0x10 = 0xD0, then 0x80
// | 0x3C = 0xBC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The default test has to come first: libvterm marks a default colour with an extra flag on a
// value that is still indexed or rgb, so the later tests would accept it too.
Color convert_color(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
    return Color::default_color();
  if (VTERM_COLOR_IS_INDEXED(&c)) return Color::indexed_color(c.indexed.idx);
  return Color::rgb_color(c.rgb.red, c.rgb.green, c.rgb.blue);
}

Cell convert_cell(const VTermScreenCell& vc) {
  Cell c;
  // A blank cell has 0 here; it is kept as 0 and becomes a space only in Cell::utf8.
  c.ch = vc.chars[0];
  // The list of combining characters ends at a 0 or, when the cell is full, at the array's end, so
  // both conditions are needed.
  for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i) c.combining += vc.chars[i];
  c.width = vc.width;
  c.fg = convert_color(vc.fg, true);
  c.bg = convert_color(vc.bg, false);
  c.bold = vc.attrs.bold;
  // The emulator tells several underline styles apart; here they all count as underlined.
  c.underline = vc.attrs.underline != 0;
  c.italic = vc.attrs.italic;
  c.blink = vc.attrs.blink;
  c.reverse = vc.attrs.reverse;
  return c;
}

// The text of a row of cells; col_of[i] is the 1-based column of text byte i.
std::string cells_text(const std::vector<Cell>& cells, std::vector<int>* col_of) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    out += cells[i].utf8();
    // resize fills only the newly added bytes, so every byte of a multi-byte character gets its
    // cell's column: "a" followed by a two-byte letter gives 1, 2, 2.
    if (col_of) col_of->resize(out.size(), static_cast<int>(i) + 1);
    // A wide character covers two cells and the second holds no text of its own. It is skipped,
    // while i keeps counting cells so that later columns stay right.
    if (cells[i].width == 2) ++i;
  }
  return out;
}

// Makes control bytes visible for failure messages, such as \x0d for a carriage return. Bytes from
// 0x80 up pass unchanged, so UTF-8 text stays readable.
std::string escape_bytes(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    // With a signed char, bytes from 0x80 up would be negative and fall into the control range
    // below.
    auto b = static_cast<unsigned char>(ch);
    if (b == 0x1b) {
      out += "\\e";
    } else if (b < 0x20 || b == 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", b);
      out += buf;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// With the signal ignored, a write to a closed pipe fails with EPIPE instead, which flush_outgoing
// takes as the end of that stream.
void ignore_sigpipe_once() {
  // A child that closes its end of a pipe must not kill the test program.
  static const bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// Bytes for the master that may not be written before their due time. The queue is strictly first
// in, first out, so a delayed answer also holds back what is queued behind it.
struct Outgoing {
  std::string bytes;
  Clock::time_point due;
};

// Parameters of a CSI as numbers; an empty field is -1.
std::vector<long> numeric_params(const std::string& params) {
  // "1;;3" gives 1, -1, 3. The flush after the loop closes the last field, so even an empty string
  // yields one entry, -1.
  std::vector<long> out;
  std::string field;
  auto flush = [&] {
    out.push_back(field.empty() ? -1 : std::strtol(field.c_str(), nullptr, 10));
    field.clear();
  };
  for (char ch : params) {
    if (ch == ';' || ch == ':') {
      flush();
    } else {
      field += ch;
    }
  }
  flush();
  return out;
}

}  // namespace

std::string Cell::utf8() const {
  std::string out;
  append_utf8(out, ch == 0 ? U' ' : ch);
  for (char32_t c : combining) append_utf8(out, c);
  return out;
}

// Readable form for messages: parameter "2", a blank as intermediate and final byte q give "CSI 2
// SP q".
std::string CsiSequence::text() const {
  std::string out = "CSI ";
  if (leader) out += leader;
  out += params;
  for (char ch : intermediates) {
    if (ch == ' ') {
      out += " SP ";
    } else {
      out += ch;
    }
  }
  out += final_byte;
  return out;
}

// Holds everything a session owns: descriptors, child and emulator. The emulator's callbacks carry
// a pointer to this object, so it must stay at one address; PtySession keeps it on the heap.
struct PtySession::Impl {
  PtyOptions opt;
  int master = -1;
  int slave = -1;  // kept open so that termios outlives the child and no output is lost
  int stdin_pipe = -1;
  int stdout_pipe = -1;
  int stderr_pipe = -1;
  pid_t pid = -1;
  // Once this is set the kernel may give the pid to another process, so nothing may signal it any
  // more.
  bool reaped = false;
  ExitStatus status;
  Clock::time_point reap_time;
  // Set when the master was read empty at least 20 ms after the child was reaped; finished() needs
  // it because the master reports no end of file while the slave is open here.
  bool drained_since_reap = false;
  Clock::time_point last_output;

  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  bool cursor_visible = true;
  CursorShape cursor_shape = CursorShape::block;
  bool cursor_blink = false;
  int bells = 0;
  bool alt_seen = false;
  std::vector<std::string> scrollback;

  // Every byte read from the master since the start; CsiSequence offsets index into it.
  std::string raw;
  std::vector<CsiSequence> csis;
  // The scanner's state outlives a read, so a sequence split across two reads is still recognised.
  enum class Scan { ground, escape, csi } scan = Scan::ground;
  CsiSequence pending_csi;
  bool csi_any_byte = false;

  // Filled by on_output while the emulator digests input, and emptied by feed_vterm right
  // afterwards.
  std::string vterm_answer;
  // A record of the answers queued, kept when the queue entry is written or dropped.
  std::string answers;
  std::deque<Outgoing> to_master;
  std::string stdin_pending;
  bool stdin_close_when_done = false;
  std::string out_bytes, err_bytes;

  int kitty_queries = 0, kitty_pushes = 0, kitty_pops = 0;
  // The flags in force before each push that has not been popped; kitty_flags holds the current
  // ones.
  std::vector<long> kitty_stack;
  long kitty_flags = 0;

  termios start_tios{};

  // Also runs when start() throws halfway, so it may find only some of the members set; their
  // initial values of -1 and null must keep meaning "nothing to release".
  ~Impl() {
    if (pid > 0 && !reaped) kill_and_reap(pid);
    close_fd(master);
    close_fd(slave);
    close_fd(stdin_pipe);
    close_fd(stdout_pipe);
    close_fd(stderr_pipe);
    if (vt) vterm_free(vt);
  }

  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Impl*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursor_visible = val->boolean;
        break;
      case VTERM_PROP_CURSORBLINK:
        self->cursor_blink = val->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        // Any shape other than underline and left bar is reported as a block.
        self->cursor_shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                             : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                              : CursorShape::block;
        break;
      case VTERM_PROP_ALTSCREEN:
        // Only ever set here, so a program that enters the alternate screen and leaves it again is
        // still noticed.
        if (val->boolean) self->alt_seen = true;
        break;
      default:
        break;
    }
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<Impl*>(user)->bells;
    return 1;
  }
  // The emulator calls this for a line that scrolls off the top. The line is stored as text at
  // full width, trailing blanks included.
  static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
    std::vector<Cell> row;
    for (int i = 0; i < cols; ++i) row.push_back(convert_cell(cells[i]));
    static_cast<Impl*>(user)->scrollback.push_back(cells_text(row, nullptr));
    return 1;
  }
  // Only collects, because the emulator may deliver one answer in several pieces while it is still
  // inside vterm_input_write.
  static void on_output(const char* s, size_t len, void* user) {
    static_cast<Impl*>(user)->vterm_answer.append(s, len);
  }

  // The terminal modes are set and recorded before the spawn, so that any later difference comes
  // from the time the child ran. Throws on failure and leaves the clean-up to the destructor.
  void start(PtyOptions o) {
    opt = std::move(o);
    ignore_sigpipe_once();
    if (opt.cols < 1 || opt.rows < 1) throw std::invalid_argument("PtySession: bad terminal size");
    // O_NOCTTY keeps the pty from becoming the test program's own controlling terminal. O_CLOEXEC
    // keeps the master out of the child, where a copy would stop hang_up() from hanging up the
    // terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw std::runtime_error(std::string("posix_openpt: ") + strerror(errno));
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
      throw std::runtime_error(std::string("pty setup: ") + strerror(errno));
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error(std::string("open ") + name + ": " + strerror(errno));
    winsize ws{};
    // The size told to the kernel can be set apart from the emulator's; without such a setting
    // both are the same.
    ws.ws_row = static_cast<unsigned short>(opt.kernel_rows > 0 ? opt.kernel_rows : opt.rows);
    ws.ws_col = static_cast<unsigned short>(opt.kernel_cols > 0 ? opt.kernel_cols : opt.cols);
    ioctl(master, TIOCSWINSZ, &ws);
    // A terminal as a login shell finds it: cooked, echoing, UTF-8.
    termios t{};
    tcgetattr(slave, &t);
    t.c_iflag |= ICRNL | IXON | IUTF8;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
    tcsetattr(slave, TCSANOW, &t);
    // Read back rather than copied from t, since tcsetattr reports success even if only some of
    // the changes were taken.
    tcgetattr(slave, &start_tios);
    // read_master reads until nothing is left, and a blocking read would hang there because the
    // open slave prevents an end of file.
    set_nonblocking(master);

    vt = vterm_new(opt.rows, opt.cols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::on_output, this);
    state = vterm_obtain_state(vt);
    screen = vterm_obtain_screen(vt);
    // Static because libvterm keeps the pointer to this table instead of a copy. The slots are
    // positional, so their order must follow the library's struct.
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &Impl::on_termprop, &Impl::on_bell, nullptr, &Impl::on_pushline, nullptr};
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // Cleared after the reset, so that only what the child does can set it.
    alt_seen = false;

    SpawnRequest req;
    req.argv = opt.argv;
    req.envp = build_environment(opt.env);
    req.working_dir = opt.working_dir;
    // The slave is named as controlling terminal even when stdin, stdout and stderr all go
    // elsewhere.
    req.controlling_tty = slave;
    std::vector<int> child_side;
    auto open_for_child = [&](const std::string& path, int flags) {
      int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("open " + path + ": " + strerror(errno));
      child_side.push_back(fd);
      return fd;
    };
    // Closes the parent's copies of the child's descriptors on every way out, exceptions included.
    // A write end left open here would keep read_pipe from ever seeing end of file, and finished()
    // would stay false. It holds a reference, so descriptors added later are covered.
    struct CloseChildSide {
      std::vector<int>& fds;
      ~CloseChildSide() {
        for (int& fd : fds) close_fd(fd);
      }
    } closer{child_side};

    switch (opt.stdin_source) {
      case StdinSource::pty:
        // The slave is not added to child_side, because the session itself keeps it open.
        req.fds.push_back({0, slave});
        break;
      case StdinSource::file:
        req.fds.push_back({0, open_for_child(opt.stdin_path, O_RDONLY)});
        break;
      case StdinSource::dev_null:
        req.fds.push_back({0, open_for_child("/dev/null", O_RDONLY)});
        break;
      case StdinSource::closed:
        req.fds.push_back({0, -1});
        break;
      case StdinSource::pipe: {
        int p[2];
        make_pipe(p);
        child_side.push_back(p[0]);
        stdin_pipe = p[1];
        set_nonblocking(stdin_pipe);
        // Only queued here; flush_outgoing writes it as the pipe takes it, so input larger than
        // the pipe's capacity does not block the test.
        stdin_pending = opt.stdin_bytes;
        stdin_close_when_done = opt.close_stdin_pipe;
        req.fds.push_back({0, p[0]});
        break;
      }
    }
    // parent_end is set only for a pipe. For the other sinks it stays -1, which finished() counts
    // as already at its end.
    auto plan_output = [&](int target, OutputSink sink, const std::string& path, int& parent_end) {
      switch (sink) {
        case OutputSink::pty:
          req.fds.push_back({target, slave});
          break;
        case OutputSink::file:
          req.fds.push_back({target, open_for_child(path, O_WRONLY | O_CREAT | O_TRUNC)});
          break;
        case OutputSink::pipe: {
          int p[2];
          make_pipe(p);
          child_side.push_back(p[1]);
          parent_end = p[0];
          set_nonblocking(parent_end);
          req.fds.push_back({target, p[1]});
          break;
        }
      }
    };
    plan_output(1, opt.stdout_sink, opt.stdout_path, stdout_pipe);
    plan_output(2, opt.stderr_sink, opt.stderr_path, stderr_pipe);

    pid = spawn(req);
    // Counts silence from the spawn; the default time point lies so far back that wait_for_quiet
    // could succeed at once.
    last_output = Clock::now();
    flush_outgoing();
  }

  // With answers switched off, nothing is sent and nothing is recorded in the answers either.
  void queue_answer(const std::string& bytes) {
    if (!opt.answer_queries || bytes.empty()) return;
    answers += bytes;
    to_master.push_back({bytes, Clock::now() + opt.answer_delay});
  }

  void feed_vterm(const char* data, size_t len) {
    if (len == 0) return;
    vterm_input_write(vt, data, len);
    std::string answer;
    // The swap leaves vterm_answer empty, so no answer is queued twice.
    answer.swap(vterm_answer);
    queue_answer(answer);
  }

  // Returns true when `b` completes a CSI, then in pending_csi.
  bool scan_byte(unsigned char b, size_t offset) {
    switch (scan) {
      case Scan::ground:
        if (b == 0x1b) {
          scan = Scan::escape;
          pending_csi.offset = offset;
        }
        return false;
      case Scan::escape:
        if (b == '[') {
          scan = Scan::csi;
          // The position of the ESC has to survive the reset of pending_csi, which clears the
          // fields of the previous sequence.
          size_t at = pending_csi.offset;
          pending_csi = CsiSequence{};
          pending_csi.offset = at;
          csi_any_byte = false;
        } else if (b == 0x1b) {
          // After two ESC in a row the sequence counts from the second.
          pending_csi.offset = offset;
        } else {
          scan = Scan::ground;
        }
        return false;
      case Scan::csi:
        // An ESC inside a CSI abandons it and may begin the next one, so the state goes to escape
        // and not to ground.
        if (b == 0x1b) {
          scan = Scan::escape;
          pending_csi.offset = offset;
          return false;
        }
        if (b == 0x18 || b == 0x1a) {  // CAN, SUB abort the sequence
          scan = Scan::ground;
          return false;
        }
        if (b >= 0x40 && b <= 0x7e) {
          pending_csi.final_byte = static_cast<char>(b);
          scan = Scan::ground;
          return true;
        }
        if (b >= 0x30 && b <= 0x3f) {
          // One of < = > ? counts as leader only as the very first byte. ESC [ > 1 u gives leader
          // '>', parameters "1" and final byte 'u'.
          if (!csi_any_byte && b >= '<')
            pending_csi.leader = static_cast<char>(b);
          else
            pending_csi.params += static_cast<char>(b);
          csi_any_byte = true;
        } else if (b >= 0x20 && b <= 0x2f) {
          pending_csi.intermediates += static_cast<char>(b);
          csi_any_byte = true;
        }
        // Other bytes, such as a newline in mid-sequence, are passed over and leave the sequence
        // open.
        return false;
    }
    return false;
  }

  // The keyboard-protocol sequences: ? query, > push, < pop, = set.
  bool track_kitty(const CsiSequence& s) {
    // Without a leader, CSI u is the old "restore cursor" sequence and has nothing to do with the
    // keyboard.
    if (s.final_byte != 'u' || !s.intermediates.empty() || s.leader == 0) return false;
    std::vector<long> p = numeric_params(s.params);
    long first = p.empty() ? -1 : p[0];
    switch (s.leader) {
      case '?':
        ++kitty_queries;
        // True asks process_output to send the flags. The query is counted even when the session
        // plays a terminal without this protocol and stays silent.
        return opt.kitty_keyboard;
      case '>':
        ++kitty_pushes;
        // Saves the old flags before setting the new. From 0, pushes of 1 and 5 leave the stack at
        // 0, 1 and the flags at 5; a pop of 2 then brings back 0.
        kitty_stack.push_back(kitty_flags);
        kitty_flags = first < 0 ? 0 : first;
        break;
      case '<': {
        // A missing or zero count pops one entry.
        long n = first < 1 ? 1 : first;
        for (; n > 0 && !kitty_stack.empty(); --n) {
          kitty_flags = kitty_stack.back();
          kitty_stack.pop_back();
          ++kitty_pops;
        }
        // More pops were asked for than the stack held, which resets the flags. kitty_pops counts
        // only the entries really removed.
        if (n > 0) kitty_flags = 0;
        break;
      }
      case '=': {
        // A missing mode means 1, replace; 2 adds the given bits and 3 removes them, so flags 5
        // with mode 3 and value 1 become 4.
        long mode = p.size() > 1 && p[1] > 0 ? p[1] : 1;
        long flags = first < 0 ? 0 : first;
        if (mode == 1) kitty_flags = flags;
        if (mode == 2) kitty_flags |= flags;
        if (mode == 3) kitty_flags &= ~flags;
        break;
      }
      default:
        break;
    }
    return false;
  }

  // Scans each byte before the emulator gets it. `fed` marks how much of the chunk the emulator
  // has had, and `base` turns positions in the chunk into offsets in raw.
  void process_output(const char* data, size_t len) {
    size_t base = raw.size();
    raw.append(data, len);
    last_output = Clock::now();
    size_t fed = 0;
    for (size_t i = 0; i < len; ++i) {
      if (!scan_byte(static_cast<unsigned char>(data[i]), base + i)) continue;
      csis.push_back(pending_csi);
      if (track_kitty(pending_csi)) {
        // The flags answer must reach the program before anything that the
        // emulator answers to the bytes behind the query.
        feed_vterm(data + fed, i + 1 - fed);
        fed = i + 1;
        queue_answer("\x1b[?" + std::to_string(kitty_flags) + "u");
      }
    }
    // Hands over what follows the last answered query, or the whole chunk if there was none.
    feed_vterm(data + fed, len - fed);
  }

  void flush_outgoing() {
    auto now = Clock::now();
    while (!to_master.empty() && master >= 0) {
      Outgoing& head = to_master.front();
      // A head that is not yet due stops the whole queue, as overtaking it would change the order
      // the child sees.
      if (head.due > now) break;
      ssize_t n = write(master, head.bytes.data(), head.bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        // EAGAIN keeps the bytes for a later call; after any other error the terminal takes no
        // more input and the queue is dropped.
        if (errno != EAGAIN) to_master.clear();
        break;
      }
      // A write may take only part of the bytes, and the rest stays at the head.
      head.bytes.erase(0, static_cast<size_t>(n));
      if (head.bytes.empty()) to_master.pop_front();
    }
    while (stdin_pipe >= 0 && !stdin_pending.empty()) {
      ssize_t n = write(stdin_pipe, stdin_pending.data(), stdin_pending.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
          stdin_pending.clear();
          close_fd(stdin_pipe);
        }
        break;
      }
      stdin_pending.erase(0, static_cast<size_t>(n));
    }
    // Closes only after the last pending byte is written, so the child reads all its input before
    // the end of file.
    if (stdin_pipe >= 0 && stdin_pending.empty() && stdin_close_when_done) close_fd(stdin_pipe);
  }

  void read_master() {
    char buf[65536];
    while (master >= 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        process_output(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Since the slave is open here, the child's exit gives no end of file. An empty master
      // counts as drained only once 20 ms have passed since the reaping.
      if (reaped && Clock::now() - reap_time >= milliseconds(20)) drained_since_reap = true;
      break;
    }
  }

  static void read_pipe(int& fd, std::string& into) {
    char buf[65536];
    while (fd >= 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR)) continue;
      // End of file comes once every writer has closed its end. With no data but a writer left,
      // read fails with EAGAIN and the pipe stays open.
      if (n == 0) close_fd(fd);
      break;
    }
  }

  // Polls without blocking. Killing the group also matters for finished(): a leftover process
  // holding the write end of a pipe would keep that pipe from ending.
  void reap() {
    if (reaped || pid <= 0) return;
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      reaped = true;
      status = ExitStatus::from_wait_status(st);
      reap_time = Clock::now();
      // Whatever the child left behind in its process group goes with it.
      kill(-pid, SIGKILL);
    }
  }

  // Means more than the child's exit: the terminal must be drained or hung up and both output
  // pipes at their end, so no output is missed.
  bool finished() const {
    bool master_done = master < 0 || drained_since_reap;
    return reaped && master_done && stdout_pipe < 0 && stderr_pipe < 0;
  }

  // One round of work. The second flush sends answers caused by the output just read without
  // waiting for another round, and reaping comes last, so the master is read again after the exit
  // is known.
  void pump(milliseconds max_wait) {
    flush_outgoing();
    auto now = Clock::now();
    auto wait = max_wait;
    // poll does not report the child's exit because the slave stays open here, so the wait is kept
    // short while waitpid still has to be asked.
    if (!reaped) wait = std::min(wait, milliseconds(10));
    bool head_due = false;
    if (!to_master.empty()) {
      auto until = std::chrono::duration_cast<milliseconds>(to_master.front().due - now);
      if (until <= milliseconds(0)) {
        head_due = true;
      } else {
        // The cast cuts off fractions, so 1 ms is added: 4.6 ms left become 4 + 1 = 5, and poll
        // does not wake just before the answer is due.
        wait = std::min(wait, until + milliseconds(1));
      }
    }
    pollfd fds[4];
    nfds_t n = 0;
    // POLLOUT is asked for only when something is due; a terminal ready for input would otherwise
    // end each poll at once.
    if (master >= 0) fds[n++] = {master, static_cast<short>(POLLIN | (head_due ? POLLOUT : 0)), 0};
    if (stdout_pipe >= 0) fds[n++] = {stdout_pipe, POLLIN, 0};
    if (stderr_pipe >= 0) fds[n++] = {stderr_pipe, POLLIN, 0};
    if (stdin_pipe >= 0 && !stdin_pending.empty()) fds[n++] = {stdin_pipe, POLLOUT, 0};
    if (wait < milliseconds(0)) wait = milliseconds(0);
    // The result is not needed: the descriptors are non-blocking, so trying each of them is
    // harmless.
    poll(fds, n, static_cast<int>(wait.count()));
    read_master();
    read_pipe(stdout_pipe, out_bytes);
    read_pipe(stderr_pipe, err_bytes);
    flush_outgoing();
    reap();
  }

  bool wait_until(const std::function<bool()>& pred, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      // Tested before finished() and the deadline, so a condition met by the last output still
      // counts, and a zero timeout still checks once.
      if (pred()) return true;
      if (finished()) return false;
      auto now = Clock::now();
      if (now >= deadline) return false;
      pump(std::min(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1),
                    milliseconds(10)));
    }
  }

  // Rows are 1-based as in PtySession's interface, while the emulator counts from 0.
  std::vector<Cell> row_cells(int row) const {
    if (row < 1 || row > opt.rows) throw std::out_of_range("row " + std::to_string(row));
    std::vector<Cell> cells;
    for (int c = 0; c < opt.cols; ++c) {
      VTermScreenCell vc{};
      vterm_screen_get_cell(screen, VTermPos{row - 1, c}, &vc);
      cells.push_back(convert_cell(vc));
    }
    return cells;
  }
};

PtySession::PtySession(PtyOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->start(std::move(options));
}

// Defined here because destroying the unique_ptr needs the complete type Impl.
PtySession::~PtySession() = default;

// Goes through the same opening steps as start(), but keeps nothing open and spawns nothing.
bool PtySession::pty_available() {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  char name[128];
  bool ok = grantpt(m) == 0 && unlockpt(m) == 0 && ptsname_r(m, name, sizeof name) == 0;
  if (ok) {
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ok = s >= 0;
    if (ok) close(s);
  }
  close(m);
  return ok;
}

pid_t PtySession::pid() const {
  return impl_->pid;
}
int PtySession::rows() const {
  return impl_->opt.rows;
}
int PtySession::cols() const {
  return impl_->opt.cols;
}

// Due at once, yet it still waits behind delayed answers already in the queue. It is not recorded
// among the answers.
void PtySession::send(std::string_view bytes) {
  impl_->to_master.push_back({std::string(bytes), Clock::now()});
  impl_->flush_outgoing();
}

void PtySession::send_signal(int sig) {
  if (!impl_->reaped) kill(impl_->pid, sig);
}

void PtySession::write_stdin_pipe(std::string_view bytes) {
  if (impl_->stdin_pipe < 0) throw std::logic_error("write_stdin_pipe: no open stdin pipe");
  impl_->stdin_pending.append(bytes);
  impl_->flush_outgoing();
}

// Only requests the close; bytes still pending are written first, by later pumps if need be.
void PtySession::close_stdin_pipe() {
  impl_->stdin_close_when_done = true;
  impl_->flush_outgoing();
}

void PtySession::resize(int cols, int rows) {
  if (cols < 1 || rows < 1) throw std::invalid_argument("resize: bad terminal size");
  impl_->opt.cols = cols;
  impl_->opt.rows = rows;
  // The emulator is resized before the kernel is told, since the ioctl can signal the child, which
  // may redraw at once for the new size.
  vterm_set_size(impl_->vt, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (impl_->master >= 0) ioctl(impl_->master, TIOCSWINSZ, &ws);
}

// Takes in the output still waiting, then closes both ends so that the child sees its terminal
// vanish. Afterwards the termios can no longer be read, and finished() no longer waits for the
// master.
void PtySession::hang_up() {
  impl_->read_master();
  close_fd(impl_->master);
  close_fd(impl_->slave);
  impl_->to_master.clear();
}

void PtySession::pump(milliseconds max_wait) {
  impl_->pump(max_wait);
}

bool PtySession::wait_until(const std::function<bool()>& pred, milliseconds timeout) {
  return impl_->wait_until(pred, timeout);
}

// Row 0 searches the whole screen; any other row outside the screen makes row_cells throw.
bool PtySession::wait_for_text(int row, std::string_view text, milliseconds timeout) {
  return wait_until(
      [&] {
        if (row == 0) return find_text(text).has_value();
        return row_text(row).find(text) != std::string::npos;
      },
      timeout);
}

// Only terminal output restarts the quiet period; bytes on the stdout and stderr pipes do not.
// False if the child finishes or the timeout passes first.
bool PtySession::wait_for_quiet(milliseconds quiet, milliseconds timeout) {
  return wait_until([&] { return Clock::now() - impl_->last_output >= quiet; }, timeout);
}

// Waits for the remaining output too, not just the exit. If the time runs out after the reaping,
// the status is still returned; before it, a default ExitStatus is.
ExitStatus PtySession::wait_exit(milliseconds timeout) {
  impl_->wait_until([this] { return impl_->finished(); }, timeout);
  if (impl_->reaped) return impl_->status;
  return ExitStatus{};
}

// Can be true while output is still unread; wait_exit covers both.
bool PtySession::exited() const {
  return impl_->reaped;
}

std::string PtySession::row_text(int row) const {
  return cells_text(impl_->row_cells(row), nullptr);
}

std::string PtySession::screen_text() const {
  std::string out;
  for (int r = 1; r <= rows(); ++r) out += row_text(r) + "\n";
  return out;
}

Cell PtySession::cell(int row, int col) const {
  if (col < 1 || col > cols()) throw std::out_of_range("column " + std::to_string(col));
  return impl_->row_cells(row)[static_cast<size_t>(col - 1)];
}

// Searches row by row from the top, so text that wraps onto the next row is not found.
std::optional<Position> PtySession::find_text(std::string_view text) const {
  for (int r = 1; r <= rows(); ++r) {
    std::vector<int> col_of;
    std::string t = cells_text(impl_->row_cells(r), &col_of);
    size_t at = t.find(text);
    // find gives a byte offset, which col_of turns into a column: behind two two-byte letters, "="
    // sits at byte 4 but in column 3.
    if (at != std::string::npos) return Position{r, col_of[at]};
  }
  return std::nullopt;
}

Position PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  return Position{pos.row + 1, pos.col + 1};
}

bool PtySession::cursor_visible() const {
  return impl_->cursor_visible;
}
CursorShape PtySession::cursor_shape() const {
  return impl_->cursor_shape;
}
bool PtySession::cursor_blink() const {
  return impl_->cursor_blink;
}
int PtySession::bell_count() const {
  return impl_->bells;
}
bool PtySession::alt_screen_seen() const {
  return impl_->alt_seen;
}
const std::vector<std::string>& PtySession::scrollback() const {
  return impl_->scrollback;
}

std::string PtySession::dump() const {
  std::ostringstream os;
  Position c = cursor();
  os << "screen " << cols() << "x" << rows() << ", cursor at " << c << " ("
     << (cursor_visible() ? "visible" : "hidden") << ", " << cursor_shape() << ")";
  if (impl_->reaped) os << ", child " << impl_->status.describe();
  os << "\n";
  for (int r = 1; r <= rows(); ++r) {
    std::string t = row_text(r);
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    char num[16];
    snprintf(num, sizeof num, "%3d", r);
    os << num << (r == c.row ? ">" : " ") << "|" << t << "\n";
  }
  std::string tail = impl_->raw.size() > 400 ? impl_->raw.substr(impl_->raw.size() - 400) : impl_->raw;
  os << "last output bytes: " << escape_bytes(tail) << "\n";
  return os.str();
}

const std::string& PtySession::raw_output() const {
  return impl_->raw;
}
const std::vector<CsiSequence>& PtySession::csi_sequences() const {
  return impl_->csis;
}

// All three parts must match exactly, so a private sequence such as CSI ? r is not taken for a
// plain CSI r.
std::optional<CsiSequence> PtySession::last_csi(char final_byte, std::string_view intermediates,
                                                char leader) const {
  for (auto it = impl_->csis.rbegin(); it != impl_->csis.rend(); ++it)
    if (it->final_byte == final_byte && it->intermediates == intermediates && it->leader == leader)
      return *it;
  return std::nullopt;
}

const std::string& PtySession::answers_sent() const {
  return impl_->answers;
}
const std::string& PtySession::stdout_bytes() const {
  return impl_->out_bytes;
}
const std::string& PtySession::stderr_bytes() const {
  return impl_->err_bytes;
}
int PtySession::kitty_queries() const {
  return impl_->kitty_queries;
}
int PtySession::kitty_pushes() const {
  return impl_->kitty_pushes;
}
int PtySession::kitty_pops() const {
  return impl_->kitty_pops;
}

const termios& PtySession::termios_at_start() const {
  return impl_->start_tios;
}

// Asks through the slave kept open here, so it still works after the child has exited; empty after
// hang_up().
std::optional<termios> PtySession::termios_now() const {
  termios t{};
  if (impl_->slave < 0 || tcgetattr(impl_->slave, &t) != 0) return std::nullopt;
  return t;
}

// Compares with the modes recorded before the spawn, giving entries such as "ECHO off (was on)",
// or an empty string when none of the listed settings differ.
std::string PtySession::termios_changes() const {
  auto now = termios_now();
  if (!now) return "termios cannot be read (terminal hung up)";
  const termios& was = impl_->start_tios;
  struct Flag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
  };
  static const Flag flags[] = {
      {"ECHO", &termios::c_lflag, ECHO},     {"ECHOE", &termios::c_lflag, ECHOE},
      {"ECHOK", &termios::c_lflag, ECHOK},   {"ECHONL", &termios::c_lflag, ECHONL},
      {"ICANON", &termios::c_lflag, ICANON}, {"ISIG", &termios::c_lflag, ISIG},
      {"IEXTEN", &termios::c_lflag, IEXTEN}, {"TOSTOP", &termios::c_lflag, TOSTOP},
      {"OPOST", &termios::c_oflag, OPOST},   {"ONLCR", &termios::c_oflag, ONLCR},
      {"ICRNL", &termios::c_iflag, ICRNL},   {"INLCR", &termios::c_iflag, INLCR},
      {"IGNCR", &termios::c_iflag, IGNCR},   {"IXON", &termios::c_iflag, IXON},
      {"ISTRIP", &termios::c_iflag, ISTRIP}, {"BRKINT", &termios::c_iflag, BRKINT},
      {"IUTF8", &termios::c_iflag, IUTF8},   {"PARENB", &termios::c_cflag, PARENB},
      {"CSIZE", &termios::c_cflag, CSIZE},
  };
  std::string out;
  auto add = [&](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
  for (const Flag& f : flags) {
    tcflag_t a = was.*f.field & f.bit;
    tcflag_t b = (*now).*f.field & f.bit;
    if (a == b) continue;
    // CSIZE is a field of several bits, not a switch, so "on" and "off" would say nothing about
    // it.
    if (f.bit == CSIZE)
      add("CSIZE changed");
    else
      add(std::string(f.name) + (b ? " on" : " off") + " (was " + (a ? "on" : "off") + ")");
  }
  struct Cc {
    const char* name;
    int index;
  };
  static const Cc ccs[] = {{"VINTR", VINTR}, {"VQUIT", VQUIT}, {"VERASE", VERASE}, {"VKILL", VKILL},
                           {"VEOF", VEOF},   {"VSUSP", VSUSP}, {"VMIN", VMIN},     {"VTIME", VTIME}};
  for (const Cc& c : ccs) {
    auto i = static_cast<size_t>(c.index);
    if (was.c_cc[i] != now->c_cc[i])
      add(std::string(c.name) + " " + std::to_string(now->c_cc[i]) + " (was " + std::to_string(was.c_cc[i]) +
          ")");
  }
  return out;
}

// Judges by the last plain CSI r in the output. A region given in numbers counts as set even if it
// spans all rows.
bool PtySession::scroll_region_reset() const {
  auto last = last_csi('r');
  if (!last) return true;
  // Every field left at its default (empty or 0) means the whole screen.
  for (long v : numeric_params(last->params))
    if (v > 0) return false;
  return true;
}

// Looks only at pushes left unpopped; flags changed in place with the = form do not show here.
bool PtySession::kitty_flags_balanced() const {
  return impl_->kitty_stack.empty();
}

// Joins all problems found into one message; an empty string means there were none.
std::string PtySession::terminal_given_back_problems() const {
  std::string out;
  auto add = [&](const std::string& what) { out += (out.empty() ? "" : "; ") + what; };
  std::string t = termios_changes();
  if (!t.empty()) add("terminal modes not restored: " + t);
  if (!cursor_visible()) add("cursor left hidden");
  // Reading last_csi without a check is fine here, as scroll_region_reset() is false only when
  // such a sequence exists.
  if (!scroll_region_reset()) add("scroll region left set by " + last_csi('r')->text());
  if (!kitty_flags_balanced())
    add("keyboard flags pushed " + std::to_string(kitty_pushes()) + " times, popped " +
        std::to_string(kitty_pops()));
  if (alt_screen_seen()) add("alternate screen was used");
  return out;
}

}  // namespace e2e
