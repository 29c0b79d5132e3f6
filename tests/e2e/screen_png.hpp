// A picture of the emulated screen, as a PC text screen shows it: 8x16
// pixels per cell, the sixteen text-mode colours, the cursor drawn in its
// shape. For screenshots, and for tests that look at colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pty_harness.hpp"

namespace e2e {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row
  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The colour a cell's colour stands for; the default ones are light grey on black.
Rgb screen_color(const Color& c, bool foreground);

ScreenImage render_screen(const PtySession& session, bool draw_cursor = true);

// PNG bytes: with a palette when the picture has at most 256 colours.
std::string encode_png(const ScreenImage& image);

// Throws std::runtime_error when the file cannot be written.
void write_png(const ScreenImage& image, const std::string& path);

}  // namespace e2e
