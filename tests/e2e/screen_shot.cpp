// Runs a program in the emulated terminal, types what it is told, and writes
// the screen as a PNG, e.g. for the README:
//   screen_shot --out menu.png --wait "Вариант?" -- build/zvenocal
//   screen_shot --size 80x25 --keys '1\r' --quiet 300 --out v1.png -- build/zvenocal
// Steps run in the order given; at the end the screen is let settle.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "pty_harness.hpp"
#include "screen_png.hpp"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// \r \n \t \e \\ and \xNN, so that keys can be given on a command line.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'e') {
      out += '\x1b';
    } else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

int usage() {
  std::cerr
      << "usage: screen_shot [--size WxH] [--env NAME=VALUE] [--wait TEXT] [--keys BYTES] [--quiet MS]\n"
         "                   --out FILE.png -- PROGRAM [ARGS...]\n";
  return 2;
}

struct Step {
  enum { wait, keys, quiet } kind;
  std::string arg;
};

}  // namespace

int main(int argc, char** argv) {
  PtyOptions o;
  std::string out;
  std::vector<Step> steps;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--size") {
      if (std::sscanf(v.c_str(), "%dx%d", &o.cols, &o.rows) != 2) return usage();
    } else if (a == "--env") {
      o.env.set.push_back(v);
    } else if (a == "--out") {
      out = v;
    } else if (a == "--wait") {
      steps.push_back({Step::wait, v});
    } else if (a == "--keys") {
      steps.push_back({Step::keys, unescape(v)});
    } else if (a == "--quiet") {
      steps.push_back({Step::quiet, v});
    } else {
      return usage();
    }
  }
  if (out.empty() || i >= argc) return usage();
  o.argv.assign(argv + i, argv + argc);
  try {
    PtySession s(o);
    for (const Step& st : steps) {
      bool ok = true;
      if (st.kind == Step::wait) ok = s.wait_for_text(0, st.arg, 10s);
      if (st.kind == Step::keys) s.send(st.arg);
      if (st.kind == Step::quiet)
        ok = s.wait_for_quiet(std::chrono::milliseconds(std::atoi(st.arg.c_str())), 10s);
      if (!ok) {
        std::cerr << "screen_shot: step did not complete: " << st.arg << "\n" << s.dump();
        return 1;
      }
    }
    s.wait_for_quiet(300ms, 5s);
    write_png(render_screen(s), out);
    std::cerr << s.dump();
  } catch (const std::exception& e) {
    std::cerr << "screen_shot: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
