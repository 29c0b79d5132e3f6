/*
 * Turns the cells of a terminal session into an RGB image and encodes that image as PNG with its
 * own compressor and checksums. render_screen resolves each cell's colours, asks glyph for a
 * coverage mask and blends the two into pixels. Masks come from the font table, from computed box
 * and block shapes, or from a fallback outline. encode_png chooses palette or RGB rows, compresses
 * them with deflate_fixed and wraps the result in chunks, which write_png puts on disk. The font
 * map and the CRC table are built on first use and then kept.
 */
#include "screen_png.hpp"

#include <array>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace e2e {
namespace {

struct GlyphEntry {
  char32_t code;
  const char* coverage;  // 128 hex digits, one per pixel
};

const GlyphEntry kGlyphs[] = {
#include "font_8x16.inc"
};

using Coverage = std::array<uint8_t, kCellWidth * kCellHeight>;

// Input must be 0-9 or upper-case A-F, giving 0 to 15; a lower-case 'a' would come out as 42.
int hex_value(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Decoded once, on the first call. Digits run row by row from the top, eight to a row, to match
// the y * kCellWidth + x indexing used elsewhere. If a code occurs twice, the later entry wins.
const std::unordered_map<char32_t, Coverage>& font() {
  static const auto table = [] {
    std::unordered_map<char32_t, Coverage> t;
    for (const GlyphEntry& g : kGlyphs) {
      Coverage c{};
      for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(hex_value(g.coverage[i]));
      t[g.code] = c;
    }
    return t;
  }();
  return table;
}

// Both corners are inclusive and nothing is clipped, so callers must keep x within 0..7 and y
// within 0..15. The value 15 is full coverage, the same scale as the font's hex digits.
void fill(Coverage& c, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) c[static_cast<size_t>(y * kCellWidth + x)] = 15;
}

// Box-drawing characters as arms from the centre: 0 none, 1 single, 2 double.
struct Arms {
  char32_t code;
  int up, right, down, left;
};

const Arms kBoxes[] = {
    {0x2500, 0, 1, 0, 1}, {0x2502, 1, 0, 1, 0}, {0x250C, 0, 1, 1, 0}, {0x2510, 0, 0, 1, 1},
    {0x2514, 1, 1, 0, 0}, {0x2518, 1, 0, 0, 1}, {0x251C, 1, 1, 1, 0}, {0x2524, 1, 0, 1, 1},
    {0x252C, 0, 1, 1, 1}, {0x2534, 1, 1, 0, 1}, {0x253C, 1, 1, 1, 1}, {0x2550, 0, 2, 0, 2},
    {0x2551, 2, 0, 2, 0}, {0x2552, 0, 2, 1, 0}, {0x2553, 0, 1, 2, 0}, {0x2554, 0, 2, 2, 0},
    {0x2555, 0, 0, 1, 2}, {0x2556, 0, 0, 2, 1}, {0x2557, 0, 0, 2, 2}, {0x2558, 1, 2, 0, 0},
    {0x2559, 2, 1, 0, 0}, {0x255A, 2, 2, 0, 0}, {0x255B, 1, 0, 0, 2}, {0x255C, 2, 0, 0, 1},
    {0x255D, 2, 0, 0, 2}, {0x255E, 1, 2, 1, 0}, {0x255F, 2, 1, 2, 0}, {0x2560, 2, 2, 2, 0},
    {0x2561, 1, 0, 1, 2}, {0x2562, 2, 0, 2, 1}, {0x2563, 2, 0, 2, 2}, {0x2564, 0, 2, 1, 2},
    {0x2565, 0, 1, 2, 1}, {0x2566, 0, 2, 2, 2}, {0x2567, 1, 2, 0, 2}, {0x2568, 2, 1, 0, 1},
    {0x2569, 2, 2, 0, 2}, {0x256A, 1, 2, 1, 2}, {0x256B, 2, 1, 2, 1}, {0x256C, 2, 2, 2, 2},
};

// Where an arm starts, as an offset from the centre line towards its far end:
// a double stroke stops short of a double line across its way, and a line
// that closes a corner reaches the far stroke of the other line.
int single_offset(int across_a, int across_b) {
  // Between two double arms the line starts at the nearer stroke and leaves the gap open: in
  // 0x256B the right arm starts at x = 4 and the left arm ends at x = 2.
  if (across_a == 2 && across_b == 2) return 1;
  // With a double arm on one side, the line starts one pixel past the centre to touch the far
  // stroke: in 0x2552 the down arm starts at y = 6, the row of the upper stroke.
  if (across_a == 2 || across_b == 2) return -1;
  return 0;
}
// near_side is the crossing arm on the same side as this stroke, far_side the one opposite. A near
// arm decides first, because the stroke runs into it before it could reach the other.
int stroke_offset(int near_side, int far_side) {
  if (near_side == 2) return 1;
  if (near_side == 1) return 0;
  if (far_side == 2) return -1;
  return 0;
}

// Single lines run through x = 3 and y = 7, double strokes one pixel to either side. Arms reach
// the cell edge so that neighbouring cells join up. For 0x2554 (right 2, down 2) the upper stroke
// starts at x = 2 and the left one at y = 6, so they meet at the outer corner (2, 6); the other
// two start at x = 4 and y = 8 and meet at the inner corner (4, 8).
Coverage box_glyph(const Arms& a) {
  Coverage c{};
  const int cx = 3, cy = 7, right = kCellWidth - 1, bottom = kCellHeight - 1;
  auto horizontal = [&](int arm, bool to_right) {
    auto span = [&](int y, int off) {
      if (to_right)
        fill(c, cx + off, y, right, y);
      else
        fill(c, 0, y, cx - off, y);
    };
    if (arm == 1) span(cy, single_offset(a.up, a.down));
    if (arm == 2) {
      // The upper stroke has the up arm on its near side and the lower stroke the down arm, hence
      // the swapped arguments.
      span(cy - 1, stroke_offset(a.up, a.down));
      span(cy + 1, stroke_offset(a.down, a.up));
    }
  };
  auto vertical = [&](int arm, bool downwards) {
    auto span = [&](int x, int off) {
      if (downwards)
        fill(c, x, cy + off, x, bottom);
      else
        fill(c, x, 0, x, cy - off);
    };
    if (arm == 1) span(cx, single_offset(a.left, a.right));
    if (arm == 2) {
      span(cx - 1, stroke_offset(a.left, a.right));
      span(cx + 1, stroke_offset(a.right, a.left));
    }
  };
  horizontal(a.right, true);
  horizontal(a.left, false);
  vertical(a.down, true);
  vertical(a.up, false);
  return c;
}

// Returns false with c untouched for a code it doesn't draw, so glyph can go on to its fallback
// with an empty mask. Halves split evenly: h / 2 is 7, giving rows 0-7 and 8-15.
bool block_glyph(char32_t ch, Coverage& c) {
  const int w = kCellWidth - 1, h = kCellHeight - 1;
  switch (ch) {
    case 0x2580:  // upper half
      fill(c, 0, 0, w, h / 2);
      return true;
    case 0x2584:  // lower half
      fill(c, 0, h / 2 + 1, w, h);
      return true;
    case 0x2588:  // full block
      fill(c, 0, 0, w, h);
      return true;
    case 0x258C:  // left half
      fill(c, 0, 0, w / 2, h);
      return true;
    case 0x2590:  // right half
      fill(c, w / 2 + 1, 0, w, h);
      return true;
    case 0x2591:  // light, medium and dark shade
    case 0x2592:
    case 0x2593:
      for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) {
          // Of each 2x2 square, light sets one pixel, medium two and dark three. The cell sides
          // are even, so the pattern continues unbroken into the next cell.
          bool on = ch == 0x2591   ? (x % 2 == 0 && y % 2 == 0)
                    : ch == 0x2592 ? (x + y) % 2 == 0
                                   : !(x % 2 == 1 && y % 2 == 1);
          if (on) fill(c, x, y, x, y);
        }
      return true;
    default:
      return false;
  }
}

// The order matters: a font entry takes precedence over a computed box or block shape for the same
// code.
Coverage glyph(char32_t ch) {
  Coverage c{};
  if (ch == 0 || ch == U' ' || ch == 0xA0) return c;
  auto it = font().find(ch);
  if (it != font().end()) return it->second;
  for (const Arms& a : kBoxes)
    if (a.code == ch) return box_glyph(a);
  if (block_glyph(ch, c)) return c;
  // Unknown characters show as an empty box, so that they are noticed.
  fill(c, 1, 2, 6, 2);
  fill(c, 1, 13, 6, 13);
  fill(c, 1, 2, 1, 13);
  fill(c, 6, 2, 6, 13);
  return c;
}

const Rgb kTextColors[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// coverage must be 0 to 15. The ends are exact, 0 giving bg and 15 giving fg; between them the
// division rounds down, so 0 to 170 at coverage 5 gives 56.
Rgb blend(Rgb bg, Rgb fg, uint8_t coverage) {
  auto mix = [&](uint8_t b, uint8_t f) {
    return static_cast<uint8_t>((b * (15 - coverage) + f * coverage) / 15);
  };
  return {mix(bg.r, fg.r), mix(bg.g, fg.g), mix(bg.b, fg.b)};
}

// --- PNG: zlib stream with fixed-Huffman deflate and a small LZ77 ---

class BitWriter {
 public:
  // Fills each byte from its lowest bit, taking the value's lowest bit first. Zero bits writes
  // nothing, which put_match relies on for codes without extra bits.
  void put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      acc_ |= ((value >> i) & 1u) << count_;
      if (++count_ == 8) flush_byte();
    }
  }
  // Huffman codes go out most significant bit first.
  void put_code(uint32_t code, int bits) {
    for (int i = bits - 1; i >= 0; --i) put((code >> i) & 1u, 1);
  }
  // Pads the last byte with zero bits. The buffer is moved out, so this must be the last call on
  // the writer.
  std::string finish() {
    if (count_) flush_byte();
    return std::move(out_);
  }

 private:
  void flush_byte() {
    out_ += static_cast<char>(acc_);
    acc_ = 0;
    count_ = 0;
  }
  std::string out_;
  uint32_t acc_ = 0;
  int count_ = 0;
};

// Takes length symbols as well as bytes: 256 ends the block and 257 upwards start a match.
void put_literal(BitWriter& w, uint32_t v) {
  if (v < 144)
    w.put_code(0x30 + v, 8);
  else if (v < 256)
    w.put_code(0x190 + (v - 144), 9);
  else if (v < 280)
    w.put_code(v - 256, 7);
  else
    w.put_code(0xC0 + (v - 280), 8);
}

// Needs length 3..258 and distance 1..32768; below the minimum the table searches would run past
// index 0. Length 20 at distance 100 picks base 19 (symbol 269, extra value 1 in 2 bits) and base
// 97 (code 13, extra value 3 in 5 bits).
void put_match(BitWriter& w, uint32_t length, uint32_t distance) {
  static const uint16_t len_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t len_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const uint16_t dist_base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                       33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                       1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const uint8_t dist_extra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  uint32_t li = 28;
  while (len_base[li] > length) --li;
  put_literal(w, 257 + li);
  w.put(length - len_base[li], len_extra[li]);
  uint32_t di = 29;
  while (dist_base[di] > distance) --di;
  w.put_code(di, 5);
  w.put(distance - dist_base[di], dist_extra[di]);
}

std::string deflate_fixed(const std::string& data) {
  constexpr size_t kWindow = 32768, kMaxLen = 258, kHashSize = 1 << 15;
  // head holds the newest position for each hash, and prev links a position to the one before it
  // with the same hash; -1 ends a chain.
  std::vector<int64_t> head(kHashSize, -1);
  std::vector<int64_t> prev(data.size(), -1);
  auto hash_at = [&](size_t i) {
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(data[k])); };
    return static_cast<uint32_t>(((b(i) << 10) ^ (b(i + 1) << 5) ^ b(i + 2)) & (kHashSize - 1));
  };
  BitWriter w;
  w.put(1, 1);  // final block
  w.put(1, 2);  // fixed Huffman codes
  size_t i = 0;
  auto insert = [&](size_t k) {
    // A hash reads three bytes, so the last two positions can't be entered.
    if (k + 2 >= data.size()) return;
    uint32_t h = hash_at(k);
    prev[k] = head[h];
    head[h] = static_cast<int64_t>(k);
  };
  while (i < data.size()) {
    size_t best_len = 0, best_dist = 0;
    if (i + 2 < data.size()) {
      int64_t cand = head[hash_at(i)];
      // Chains run from newest to oldest, so distances grow and the first one outside the window
      // ends the search. The 64-step cap limits time on repetitive data.
      for (int steps = 0; cand >= 0 && steps < 64; ++steps, cand = prev[static_cast<size_t>(cand)]) {
        size_t c = static_cast<size_t>(cand);
        if (i - c > kWindow) break;
        // Bytes are compared because different triples can share a hash. A match may run past i
        // into its own output: in "aaaaa" the second byte matches for length 4 at distance 1,
        // which a decoder resolves by copying byte by byte.
        size_t len = 0;
        while (len < kMaxLen && i + len < data.size() && data[c + len] == data[i + len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_dist = i - c;
          if (len == kMaxLen) break;
        }
      }
    }
    if (best_len >= 3) {
      put_match(w, static_cast<uint32_t>(best_len), static_cast<uint32_t>(best_dist));
      // Positions inside the match are entered too, so later data can refer to them.
      for (size_t k = 0; k < best_len; ++k) insert(i + k);
      i += best_len;
    } else {
      // The cast keeps bytes from 0x80 up from being sign-extended into huge symbols.
      put_literal(w, static_cast<uint8_t>(data[i]));
      insert(i);
      ++i;
    }
  }
  put_literal(w, 256);
  return w.finish();
}

uint32_t crc32(const std::string& bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Reducing at each step keeps both sums below 65521, so they fit the two 16-bit halves of the
// result.
uint32_t adler32(const std::string& bytes) {
  uint32_t a = 1, b = 0;
  for (char ch : bytes) {
    a = (a + static_cast<uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the body alone, while the CRC covers type and body. type must have at least
// four characters.
void put_chunk(std::string& png, const char* type, const std::string& body) {
  put_be32(png, static_cast<uint32_t>(body.size()));
  std::string typed = std::string(type, 4) + body;
  png += typed;
  put_be32(png, crc32(typed));
}

}  // namespace

Rgb screen_color(const Color& c, bool foreground) {
  switch (c.kind) {
    case Color::Kind::default_color:
      return foreground ? kTextColors[7] : kTextColors[0];
    case Color::Kind::rgb:
      return {c.red, c.green, c.blue};
    case Color::Kind::indexed:
      break;
  }
  if (c.index < 16) return kTextColors[c.index];
  if (c.index < 232) {
    static const uint8_t level[] = {0, 95, 135, 175, 215, 255};
    // The 6x6x6 cube has red as its highest digit: index 208 gives i = 192, digits 5, 2, 0, and so
    // the colour (255, 135, 0).
    int i = c.index - 16;
    return {level[i / 36], level[(i / 6) % 6], level[i % 6]};
  }
  auto grey = static_cast<uint8_t>(8 + 10 * (c.index - 232));
  return {grey, grey, grey};
}

ScreenImage render_screen(const PtySession& session, bool draw_cursor) {
  ScreenImage img;
  img.width = session.cols() * kCellWidth;
  img.height = session.rows() * kCellHeight;
  img.pixels.resize(static_cast<size_t>(img.width * img.height));
  Position cur = session.cursor();
  bool show_cursor = draw_cursor && session.cursor_visible();
  for (int row = 1; row <= session.rows(); ++row) {
    bool continuation = false;
    for (int col = 1; col <= session.cols(); ++col) {
      Cell cell = session.cell(row, col);
      Color fg_c = cell.fg;
      // Bold brightens the eight basic colours, as on a text screen.
      if (cell.bold && fg_c.kind == Color::Kind::indexed && fg_c.index < 8) fg_c.index += 8;
      if (cell.bold && fg_c.kind == Color::Kind::default_color) fg_c = Color::indexed_color(15);
      Rgb fg = screen_color(fg_c, true);
      Rgb bg = screen_color(cell.bg, false);
      if (cell.reverse) std::swap(fg, bg);
      // The column after a wide cell gets no glyph, just its background. The flag is read here
      // before the next line sets it for the following column.
      Coverage cov = continuation ? Coverage{} : glyph(cell.ch);
      continuation = cell.width == 2;
      bool here = show_cursor && cur.row == row && cur.col == col;
      // On a reversed cell this second swap restores the unreversed colours, so the cursor still
      // stands out.
      if (here && session.cursor_shape() == CursorShape::block) std::swap(fg, bg);
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
          uint8_t a = cov[static_cast<size_t>(y * kCellWidth + x)];
          if (here && session.cursor_shape() == CursorShape::underline && y >= kCellHeight - 2) a = 15;
          if (here && session.cursor_shape() == CursorShape::bar && x < 1) a = 15;
          // Rows and columns count from 1, pixels from 0.
          size_t at =
              static_cast<size_t>(((row - 1) * kCellHeight + y) * img.width + (col - 1) * kCellWidth + x);
          img.pixels[at] = blend(bg, fg, a);
        }
      }
    }
  }
  return img;
}

std::string encode_png(const ScreenImage& image) {
  std::map<uint32_t, uint8_t> palette;
  bool indexed = true;
  for (const Rgb& p : image.pixels) {
    uint32_t key = (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
    if (palette.count(key)) continue;
    // A 257th distinct colour no longer fits a one-byte index, so the whole picture falls back to
    // RGB.
    if (palette.size() == 256) {
      indexed = false;
      break;
    }
    palette.emplace(key, static_cast<uint8_t>(palette.size()));
  }
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < image.width; ++x) {
      Rgb p = image.at(x, y);
      if (indexed) {
        raw += static_cast<char>(palette[(uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b]);
      } else {
        raw += static_cast<char>(p.r);
        raw += static_cast<char>(p.g);
        raw += static_cast<char>(p.b);
      }
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, static_cast<uint32_t>(image.width));
  put_be32(ihdr, static_cast<uint32_t>(image.height));
  ihdr += '\x08';                     // bit depth
  ihdr += indexed ? '\x03' : '\x02';  // palette or RGB
  // The explicit length is needed because a plain C string would end at the first zero.
  ihdr += std::string("\0\0\0", 3);   // deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", ihdr);
  if (indexed) {
    std::string plte(palette.size() * 3, '\0');
    // The map iterates in colour order, but indices were given out in order of first appearance,
    // so each entry is placed by idx.
    for (const auto& [key, idx] : palette) {
      plte[idx * 3u] = static_cast<char>(key >> 16);
      plte[idx * 3u + 1] = static_cast<char>((key >> 8) & 0xFF);
      plte[idx * 3u + 2] = static_cast<char>(key & 0xFF);
    }
    put_chunk(png, "PLTE", plte);
  }
  std::string z = "\x78\x01";
  z += deflate_fixed(raw);
  // The checksum is taken over the uncompressed rows, filter bytes included.
  put_be32(z, adler32(raw));
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", "");
  return png;
}

void write_png(const ScreenImage& image, const std::string& path) {
  // Binary mode keeps newline bytes in the PNG from being translated on platforms that do so. An
  // existing file is emptied before encoding starts.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string png = encode_png(image);
  f.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace e2e
