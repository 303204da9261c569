#include "app/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace simulator {
namespace {

TEST(ProgressLineTest, ShowsReadRowsSpeedAndTimeLeft) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::uint64_t bytes;
    std::uint64_t rows;
    double seconds;
    const char* line;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0, 0, 0.0, "input.csv: 0 B read, 0 rows"},
      {std::nullopt, 999, 1, 1.0, "input.csv: 999 B read, 1 rows, 999 B/s"},
      {std::nullopt, 65536, 4096, 2.0,
       "input.csv: 65.5 kB read, 4096 rows, 32.8 kB/s"},
      {std::uint64_t{400'000'000}, 100'000'000, 6'250'000, 1.25,
       "input.csv: 100.0 MB of 400.0 MB (25%), 6250000 rows, 80.0 MB/s, 0:04 "
       "left"},
      {std::uint64_t{12'900'000'000}, 1'000'000'000, 62'500'000, 10.0,
       "input.csv: 1.00 GB of 12.90 GB (7%), 62500000 rows, 100.0 MB/s, 1:59 "
       "left"},
      {std::uint64_t{2'000'000'000'000}, 1'000'000'000, 1, 10.0,
       "input.csv: 1.00 GB of 2.00 TB (0%), 1 rows, 100.0 MB/s, 5:33:10 left"},
      // Percentages are rounded down: 100% only at the end.
      {std::uint64_t{1000}, 999, 10, 1.0,
       "input.csv: 999 B of 1.0 kB (99%), 10 rows, 999 B/s, 0:00 left"},
      {std::uint64_t{1000}, 1000, 10, 1.0,
       "input.csv: 1.0 kB of 1.0 kB (100%), 10 rows, 1.0 kB/s"},
      // A file that grew while it was read.
      {std::uint64_t{1000}, 5000, 10, 1.0,
       "input.csv: 5.0 kB of 1.0 kB (100%), 10 rows, 5.0 kB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        progress_line("input.csv", c.total, c.bytes, c.rows, c.seconds, 200),
        c.line)
        << c.line;
  }
}

TEST(ProgressLineTest, IsCutToTheWidth) {
  EXPECT_EQ(progress_line("input.csv", std::nullopt, 65536, 4096, 2.0, 20),
            "input.csv: 65.5 kB r");
  EXPECT_EQ(progress_line("input.csv", std::nullopt, 65536, 4096, 2.0, 0), "");
}

// What `steps` write on a pseudo-terminal, run in a child process for which
// that terminal is the controlling one; with `in_background`, from a process
// group other than the terminal's foreground one.
std::string drawn_by(const std::function<void(int terminal)>& steps,
                     bool in_background = false) {
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 24;
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty";
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    if (in_background) {
      const pid_t worker = ::fork();
      if (worker != 0) {
        int status = 0;
        ::waitpid(worker, &status, 0);
        ::_exit(0);
      }
      ::setpgid(0, 0);
    }
    steps(terminal);
    ::_exit(0);
  }
  ::close(terminal);
  std::string got;
  char buffer[4096];
  // Ends with EIO once no process holds the terminal open.
  for (;;) {
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got;
}

// A meter for a run of 1000 bytes that started `age` ago.
ProgressMeter aged_meter(int terminal, std::chrono::milliseconds age) {
  ProgressMeter meter =
      make_progress_meter(terminal, std::uint64_t{1000}, "input.csv");
  meter.start -= age;
  meter.next_draw -= age;
  return meter;
}

// Long enough that the speed in the line does not depend on how fast the
// test runs.
constexpr std::chrono::milliseconds kLongRun{100'000};

TEST(ProgressMeterTest, DrawsInPlaceAtMostOncePerIntervalAndErases) {
  const std::string got = drawn_by([](int terminal) {
    ProgressMeter meter = aged_meter(terminal, kLongRun);
    update_progress(meter, 500, 10);
    update_progress(meter, 600, 12);  // too soon after the first draw
    meter.next_draw = std::chrono::steady_clock::now();
    update_progress(meter, 1000, 20);
    finish_progress(meter);
  });
  const std::string first =
      "input.csv: 500 B of 1.0 kB (50%), 10 rows, 5 B/s, 1:40 left";
  const std::string second =
      "input.csv: 1.0 kB of 1.0 kB (100%), 20 rows, 10 B/s";
  EXPECT_EQ(got, "\r" + first + "\r" + second +
                     std::string(first.size() - second.size(), ' ') + "\r" +
                     std::string(first.size(), ' ') + "\r");
}

TEST(ProgressMeterTest, DrawsNothingInTheFirstSecond) {
  EXPECT_EQ(drawn_by([](int terminal) {
              ProgressMeter meter =
                  aged_meter(terminal, std::chrono::milliseconds(800));
              update_progress(meter, 500, 10);
              finish_progress(meter);
              // What a run that lasted long enough draws, after it: shows
              // that the terminal was drawn on at all.
              meter = aged_meter(terminal, kLongRun);
              update_progress(meter, 1000, 20);
            }),
            "\rinput.csv: 1.0 kB of 1.0 kB (100%), 20 rows, 10 B/s");
}

TEST(ProgressMeterTest, DrawsNothingFromTheBackground) {
  EXPECT_EQ(drawn_by(
                [](int terminal) {
                  ProgressMeter meter = aged_meter(terminal, kLongRun);
                  update_progress(meter, 500, 10);
                  finish_progress(meter);
                },
                true),
            "");
}

TEST(ProgressMeterTest, NothingIsWrittenToAnythingButATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
  ProgressMeter meter = aged_meter(pipe_ends[1], kLongRun);
  EXPECT_FALSE(meter.active);
  update_progress(meter, 100, 10);
  finish_progress(meter);
  char byte = 0;
  EXPECT_EQ(::read(pipe_ends[0], &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace simulator
