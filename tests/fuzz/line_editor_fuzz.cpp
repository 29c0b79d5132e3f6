// Random key streams and redirected bytes through the line editor. Besides
// the editor's own bounds, it keeps a copy of what a caller following the
// results would have on the screen and checks that copy against the line
// after every operation: a result that forgot a changed cell shows here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/line_editor.hpp"

namespace {

using zvenocal::EditResult;
using zvenocal::KeyAction;
using zvenocal::LineEditor;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Screen {
  std::string shown;

  void apply(const EditResult& r, const LineEditor& ed) {
    const std::string_view line = ed.line();
    if (r.redisplay) {
      check(r.old_length == shown.size());
      check(r.redisplay_from <= line.size() && r.redisplay_from <= shown.size());
      check(line.substr(0, r.redisplay_from) == std::string_view(shown).substr(0, r.redisplay_from));
      shown.assign(line);
    }
    check(shown == line);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LineEditor ed;
  Screen screen;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };

  while (i < size) {
    const std::uint8_t op = next();
    const std::size_t before_cursor = ed.cursor();
    const bool before_insert = ed.insert_mode();
    EditResult r;
    bool may_accept = false;
    bool may_break = false;
    switch (op & 3) {
      case 0: {
        const std::uint8_t scan_code = next();
        const std::uint8_t ascii = next();
        const zvenocal::BiosKey k = zvenocal::bios_key(scan_code, ascii);
        r = ed.key(k);
        may_accept = zvenocal::classify(k) == KeyAction::enter;
        may_break = zvenocal::classify(k) == KeyAction::break_input;
        check(may_accept == (ascii == 0x0D));
        check(may_break == (ascii == 0x03 || k == 0x0000));
        break;
      }
      case 1: {
        const std::uint8_t byte = next();
        r = ed.redirected_byte(byte);
        may_accept = byte == 0x0D;
        may_break = byte == 0x03;
        break;
      }
      case 2:
        r = ed.put_batch();
        check(ed.pending() == 0);
        break;
      default:
        r = ed.add_to_batch(next());
        check(ed.pending() >= 1);
        break;
    }

    check(ed.length() <= LineEditor::max_length);
    check(ed.cursor() <= ed.length());
    check(ed.pending() <= LineEditor::batch_capacity);
    check(r.accepted == may_accept);
    check(r.break_requested == may_break);
    check(r.cursor_moved == (ed.cursor() != before_cursor));
    check(r.cursor_shape == (ed.insert_mode() != before_insert));
    screen.apply(r, ed);

    if (r.accepted) {
      // Enter leaves overwrite mode and nothing pending behind.
      check(!ed.insert_mode());
      check(ed.pending() == 0);
      ed.reset();
      screen.shown.clear();
    }
  }
  return 0;
}
