// Running a program with its standard streams redirected and no terminal at
// all: given input bytes, captured output bytes, exit status, a time limit.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace e2e {

struct RedirectedRun {
  std::vector<std::string> argv;
  Environment env;  // no locale by default: the C locale

  enum class Stdin { bytes, file, dev_null, closed };
  Stdin stdin_kind = Stdin::bytes;
  std::string stdin_bytes;       // through a pipe, for Stdin::bytes
  bool keep_stdin_open = false;  // the pipe stays open after the bytes: a reader waits for more
  std::string stdin_path;        // for Stdin::file

  // Empty: standard output is captured through a pipe. Otherwise it is this
  // file (created or truncated), read back after the run when it is a
  // regular file; /dev/full or /dev/null work too.
  std::string stdout_path;

  milliseconds timeout{10000};
  // One signal sent to the child once this much time has passed and, when
  // signal_after_output is set, once its standard output holds that text (a
  // program that is slow to start is then still signalled where it waits).
  std::optional<int> signal;
  milliseconds signal_after{0};
  std::string signal_after_output;
  std::string working_dir;
};

struct RunResult {
  std::string out;
  std::string err;
  ExitStatus status;  // timed_out: the child was killed when the time ran out
  std::string describe() const;
};
std::ostream& operator<<(std::ostream& os, const RunResult& r);

// Throws std::runtime_error when the program cannot be started.
RunResult run_redirected(const RedirectedRun& run);

// Shell-style quoting of bytes for failure messages: \r, \n, \xNN.
std::string visible_bytes(const std::string& bytes);

}  // namespace e2e
