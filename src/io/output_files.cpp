#include "io/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace simulator {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as fopen creates

struct OpenedFile {
  int fd = -1;
  bool created = false;  // the file did not exist before
  std::error_code error;
};

// Opens `name` for writing without truncating it, and tells whether this
// call created it. O_EXCL tells a file made here from one that was there.
OpenedFile open_for_writing(const char* name) {
  errno = 0;
  int fd = ::open(name, O_WRONLY | O_CLOEXEC);
  if (fd >= 0) return {fd, false, {}};
  if (errno != ENOENT) return {-1, false, last_system_error()};
  errno = 0;
  fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) return {fd, true, {}};
  if (errno != EEXIST) return {-1, false, last_system_error()};
  // A symbolic link to a missing file (O_EXCL does not follow it), or a file
  // made by someone else meanwhile: opened the ordinary way, and since this
  // call cannot tell whether it made the file, it is never removed.
  errno = 0;
  fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, kNewFileMode);
  if (fd >= 0) return {fd, false, {}};
  return {-1, false, last_system_error()};
}

// Gives up `file`: closes it and removes it if this run created it.
void abandon(OpenedFile& file, const char* name) {
  if (file.fd < 0) return;
  ::close(file.fd);
  if (file.created) ::unlink(name);
  file.fd = -1;
}

// Empties the file if it is a regular file that holds bytes.
struct Emptying {
  std::error_code error;
  bool emptied = false;
};

Emptying truncate_if_regular(int fd) {
  struct stat status {};
  errno = 0;
  if (::fstat(fd, &status) != 0) return {last_system_error(), false};
  if (!S_ISREG(status.st_mode) || status.st_size == 0) return {};
  errno = 0;
  if (::ftruncate(fd, 0) != 0) return {last_system_error(), false};
  return {{}, true};
}

// Empties both, on two threads with `together` (on one when no thread can
// be had).
std::pair<Emptying, Emptying> truncate_both(int first, int second,
                                            bool together) {
  std::pair<Emptying, Emptying> result;
  std::thread thread;
  if (together) {
    try {
      thread = std::thread([&] { result.first = truncate_if_regular(first); });
    } catch (const std::system_error&) {
    }
  }
  if (!thread.joinable()) result.first = truncate_if_regular(first);
  result.second = truncate_if_regular(second);
  if (thread.joinable()) thread.join();
  return result;
}

// Whether writing `a` could spoil the bytes of `b`: the same file, and not
// a device that takes every write as it comes.
bool clashes(const std::optional<FileIdentity>& a,
             const std::optional<FileIdentity>& b) {
  return a && b && *a == *b && !a->is_character_device;
}

FilePtr stream_over(OpenedFile& file, std::error_code& error) {
  errno = 0;
  FilePtr stream(::fdopen(file.fd, "w"));
  if (!stream) {
    error = last_system_error();
    return stream;
  }
  file.fd = -1;  // now owned by the stream
  std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  return stream;
}

}  // namespace

OutputFiles open_outputs(const char* first_name, const char* second_name,
                         bool together, std::optional<FileIdentity> input) {
  OutputFiles result;
  const auto fail = [&](const char* name, std::error_code error,
                        OpenedFile& first, OpenedFile& second) {
    abandon(second, second_name);
    abandon(first, first_name);
    result.failed_name = name;
    result.error = error;
    return std::move(result);
  };
  OpenedFile first = open_for_writing(first_name);
  OpenedFile second;
  if (first.fd < 0) return fail(first_name, first.error, first, second);
  second = open_for_writing(second_name);
  if (second.fd < 0) return fail(second_name, second.error, first, second);

  // Both are open, so their identities are those of the files the run
  // would write: refused before anything is emptied.
  const std::optional<FileIdentity> first_identity =
      descriptor_identity(first.fd);
  const std::optional<FileIdentity> second_identity =
      descriptor_identity(second.fd);
  FileClash clash = FileClash::kNone;
  if (clashes(first_identity, input)) {
    clash = FileClash::kFirstIsInput;
  } else if (clashes(second_identity, input)) {
    clash = FileClash::kSecondIsInput;
  } else if (clashes(first_identity, second_identity)) {
    clash = FileClash::kOutputsSame;
  }
  if (clash != FileClash::kNone) {
    result.clash = clash;
    return fail(nullptr, {}, first, second);
  }

  // From here on the run replaces them.
  const auto [first_emptying, second_emptying] =
      truncate_both(first.fd, second.fd, together);
  if (first_emptying.error) {
    return fail(first_name, first_emptying.error, first, second);
  }
  if (second_emptying.error) {
    return fail(second_name, second_emptying.error, first, second);
  }
  result.first_emptied = first_emptying.emptied;
  result.second_emptied = second_emptying.emptied;
  std::error_code error;
  result.first = stream_over(first, error);
  if (!result.first) return fail(first_name, error, first, second);
  result.second = stream_over(second, error);
  if (!result.second) {
    result.first.reset();
    return fail(second_name, error, first, second);
  }
  return result;
}

}  // namespace simulator
