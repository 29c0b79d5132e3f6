// Writes that wait as long as they should and no longer: on a non-blocking
// descriptor as a blocking write would, for a bounded time at an end, and to
// a device that may stop taking data.
#include "platform/posix_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Owns both ends of a pipe and closes whichever is not -1 when it goes out of scope. A test that
// closes an end itself must set it to -1, or the destructor would close that number again, perhaps
// after another thread had been given it.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  // Reads the flags first so that O_NONBLOCK is added to those already set.
  void nonblocking_write() const { ::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK); }
  // Fills the pipe until it takes nothing more.
  void fill() const {
    // On a blocking descriptor the loop below would hang on the first write that found no room;
    // here that write returns -1 and ends it. The write end stays non-blocking afterwards.
    nonblocking_write();
    const std::string chunk(4096, 'f');
    while (::write(write, chunk.data(), chunk.size()) > 0) {
    }
  }
  std::string drain_all() const {
    std::string got;
    char buf[65536];
    for (;;) {
      // The read end blocks, so this returns only once the write end is closed and the pipe is
      // empty; a caller that leaves the write end open waits here for good.
      const ssize_t n = ::read(read, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  // A period of 23 does not divide a 4096-byte block: losing one would shift the letters by 4096 %
  // 23 = 2, so misplaced data shows as well as missing data.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// A parent left standard output non-blocking and its reader is slow: every
// byte still arrives, however long the reader takes.
TEST(WriteAll, NonBlockingDescriptorWaitsLikeABlockingOne) {
  for (auto reader_pause : {0ms, 1500ms}) {
    Pipe p;
    p.nonblocking_write();
    const std::string bytes = pattern(300 * 1024);  // far more than the pipe holds
    // The writer closes its end once write_all returns, which gives drain_all its end of file.
    std::thread writer([&] {
      platform::write_all(p.write, bytes);
      ::close(p.write);
      p.write = -1;
    });
    std::this_thread::sleep_for(reader_pause);
    const std::string got = p.drain_all();
    writer.join();
    EXPECT_EQ(got.size(), bytes.size()) << reader_pause.count() << " ms";
    EXPECT_TRUE(got == bytes) << reader_pause.count() << " ms";
  }
}

TEST(WriteAll, StopEndsTheWaitForAReaderThatNeverReads) {
  Pipe p;
  p.fill();
  std::atomic<bool> stop{false};
  // The future is declared after the pipe and the flag, so it is destroyed first, and its
  // destructor waits for the task that still uses both.
  auto done = std::async(std::launch::async, [&] { platform::write_all(p.write, pattern(10000), &stop); });
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout) << "gave up before it was told";
  stop.store(true);
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(WriteAll, AReaderGoneEndsTheWrite) {
  ::signal(SIGPIPE, SIG_IGN);  // as the program has it
  Pipe p;
  ::close(p.read);
  p.read = -1;
  // With no reader left, write gives EPIPE instead of waiting, provided SIGPIPE is ignored;
  // otherwise the signal would end the test process.
  auto done = std::async(std::launch::async, [&] { platform::write_all(p.write, pattern(1 << 20)); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(WriteWithin, GoesOutWhenThereIsRoomAndGivesUpWhenThereIsNone) {
  {
    Pipe p;
    p.nonblocking_write();
    const std::string bytes = pattern(1000);
    EXPECT_TRUE(platform::write_within(p.write, bytes.data(), bytes.size(), 400));
    // Twice the size written, so that surplus bytes would show in the count read.
    std::string got(2000, '\0');
    ASSERT_EQ(::read(p.read, got.data(), got.size()), 1000);
    EXPECT_EQ(got.substr(0, 1000), bytes);
  }
  {
    Pipe p;
    p.fill();
    auto done = std::async(std::launch::async, [&] {
      const std::string bytes = pattern(1000);
      return platform::write_within(p.write, bytes.data(), bytes.size(), 200);
    });
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "held up by a reader that never reads";
    EXPECT_FALSE(done.get());
  }
  {
    // Room for part of it only.
    Pipe p;
    p.fill();
    char buf[8192];
    // Frees at most 8192 bytes for a write of 100000, so some can go out but not all, and a
    // partial write must still count as false.
    ASSERT_GT(::read(p.read, buf, sizeof buf), 0);
    const std::string bytes = pattern(100000);
    EXPECT_FALSE(platform::write_within(p.write, bytes.data(), bytes.size(), 200));
  }
}

// A FIFO whose reader reads at the pace the test sets stands for the printer.
class Device : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zvenocal-device-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/lp";
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // The reader opens first: a non-blocking open for writing fails with ENXIO on a FIFO that has
    // no reader.
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    device_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(device_, 0);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, so either descriptor may
    // still be -1.
    if (device_ >= 0) ::close(device_);
    if (reader_ >= 0) ::close(reader_);
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::size_t read_some(std::size_t at_most) {
    std::string buf(at_most, '\0');
    const ssize_t n = ::read(reader_, buf.data(), at_most);
    // An empty FIFO gives 0 too, so a test can poll without being held up.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::string dir_, path_;
  int reader_ = -1;
  int device_ = -1;
};

static bool never(void*) {
  return false;
}

TEST_F(Device, ThatTakesNothingTimesOut) {
  const std::string bytes = pattern(300 * 1024);
  auto done = std::async(std::launch::async,
                         [&] { return platform::write_device(device_, bytes, 300, never, nullptr); });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  const platform::DeviceWrite w = done.get();
  EXPECT_EQ(w.end, platform::DeviceWrite::End::failed);
  EXPECT_EQ(w.error, ETIMEDOUT);
}

TEST_F(Device, ThatTakesSlowlyIsWaitedFor) {
  // It takes a little more often than the stall limit: never a timeout.
  const std::string bytes = pattern(200 * 1024);
  auto done = std::async(std::launch::async,
                         [&] { return platform::write_device(device_, bytes, 400, never, nullptr); });
  // On Linux a FIFO holds 64 KB by default, so about 136 of the 200 KB must wait for reads of 16
  // KB each 100 ms. That takes some nine rounds, well past the limit of 400 in total, though no
  // single gap reaches it.
  std::size_t taken = 0;
  while (done.wait_for(100ms) != std::future_status::ready) taken += read_some(16 * 1024);
  taken += read_some(bytes.size());
  const platform::DeviceWrite w = done.get();
  EXPECT_EQ(w.end, platform::DeviceWrite::End::done) << w.error;
  EXPECT_EQ(taken, bytes.size());
}

TEST_F(Device, ABreakEndsTheWait) {
  std::atomic<bool> broken{false};
  const std::string bytes = pattern(300 * 1024);
  auto done = std::async(std::launch::async, [&] {
    // The stall limit is far above the 5 s waited below, so only the break can end the write in
    // time. The lambda captures nothing, which lets it pass as a plain function; the flag reaches
    // it through the pointer.
    return platform::write_device(
        device_, bytes, 60000, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); },
        &broken);
  });
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout);
  broken.store(true);
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "the break did not end the wait";
  EXPECT_EQ(done.get().end, platform::DeviceWrite::End::interrupted);
}

TEST_F(Device, AReaderGoneIsAFailure) {
  ::signal(SIGPIPE, SIG_IGN);
  ::close(reader_);
  reader_ = -1;
  const platform::DeviceWrite w = platform::write_device(device_, "x", 60000, never, nullptr);
  EXPECT_EQ(w.end, platform::DeviceWrite::End::failed);
  EXPECT_EQ(w.error, EPIPE);
}

}  // namespace
