// Files on Windows: Win32 handles opened with the W functions under C
// streams in binary mode, so that no byte is translated (a CRLF stays two
// bytes, a Ctrl-Z is data); ReadFile at an offset; FormatMessage's reasons.

#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/windows/system_error.h"

namespace simulator {
namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(std::FILE* file) {
  const int fd = file != nullptr ? _fileno(file) : -1;
  return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd))
                 : INVALID_HANDLE_VALUE;
}

bool is_folder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(handle, &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A file on a disk that is not a folder.
bool is_regular(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_DISK && !is_folder(handle);
}

// A C stream in binary mode, without stdio's buffer, over `handle`, which
// it then owns; null (and the handle closed) when the C runtime cannot.
FilePtr stream_over(HANDLE handle, bool for_writing, std::error_code& error) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                 _O_BINARY | (for_writing ? 0 : _O_RDONLY));
  if (fd < 0) {
    error = last_system_error();
    CloseHandle(handle);
    return nullptr;
  }
  FilePtr file(_fdopen(fd, for_writing ? "wb" : "rb"));
  if (!file) {
    error = last_system_error();
    _close(fd);
    return file;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  error.clear();
  return file;
}

// The error of a failed read of `handle`: a folder is said to be one.
std::error_code read_error(HANDLE handle) {
  const DWORD code = GetLastError();
  if (is_folder(handle)) return {EISDIR, std::generic_category()};
  return windows_error(code);
}

}  // namespace

FilePtr open_file(const char* path, const char* mode, std::error_code& error) {
  const std::wstring wide = wide_text(path);
  const bool for_writing = mode[0] == 'w';
  HANDLE handle = CreateFileW(
      wide.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ, kShareAll,
      nullptr, for_writing ? CREATE_ALWAYS : OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && !for_writing &&
      GetLastError() == ERROR_ACCESS_DENIED) {
    // A folder opens for reading, as on POSIX systems, and its first read
    // fails with "Is a directory".
    handle = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE && !is_folder(handle)) {
      CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
      SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = last_windows_error(wide.c_str());
    return nullptr;
  }
  return stream_over(handle, for_writing, error);
}

FilePtr open_standard_input(std::error_code& error) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  const HANDLE process = GetCurrentProcess();
  if (DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy,
                      0, FALSE, DUPLICATE_SAME_ACCESS) == 0) {
    error = last_windows_error();
    return nullptr;
  }
  return stream_over(copy, false, error);
}

std::error_code close_file(FilePtr& file) {
  if (!file) return {};
  errno = 0;
  const int result = std::fclose(file.release());
  return result == 0 ? std::error_code() : last_system_error();
}

std::optional<FileIdentity> file_identity(std::FILE* file) {
  BY_HANDLE_FILE_INFORMATION information{};
  const HANDLE handle = handle_of(file);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  if (GetFileType(handle) == FILE_TYPE_CHAR) {
    // A console or NUL, which GetFileInformationByHandle cannot tell apart.
    return FileIdentity{0, 0, true};
  }
  if (GetFileInformationByHandle(handle, &information) == 0) {
    return std::nullopt;
  }
  return FileIdentity{information.dwVolumeSerialNumber,
                      (std::uint64_t{information.nFileIndexHigh} << 32) |
                          information.nFileIndexLow,
                      false};
}

std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER size{};
  if (!is_regular(handle) || GetFileSizeEx(handle, &size) == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::uint64_t> regular_file_position(std::FILE* file) {
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER position{};
  if (!is_regular(handle) ||
      SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT) == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(position.QuadPart);
}

// An event, set by the stop. Workers read only files on a disk on Windows
// (workers_can_read), which never keep a read waiting, so nothing waits on
// it: it is kept so that the run is the same on every system.
StopSignal::StopSignal() : handles_{0, 0} {
  handles_[0] = reinterpret_cast<std::intptr_t>(
      CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

StopSignal::~StopSignal() {
  if (handles_[0] != 0) CloseHandle(reinterpret_cast<HANDLE>(handles_[0]));
}

bool StopSignal::valid() const { return handles_[0] != 0; }

void StopSignal::raise() {
  if (handles_[0] != 0) SetEvent(reinterpret_cast<HANDLE>(handles_[0]));
}

bool workers_can_read(std::FILE* file) { return is_regular(handle_of(file)); }

namespace {

// A handle of its own for a read at an offset, closed with it. A read at an
// offset through the stream's handle would move its position, and Windows
// runs the reads of one synchronous handle one at a time, so each worker's
// read opens the file again (ReOpenFile: the same file, not a name that
// could name another by now); where that fails, the stream's handle is
// read, and its position put back.
class OffsetHandle {
 public:
  explicit OffsetHandle(HANDLE shared)
      : shared_(shared), own_(ReOpenFile(shared, GENERIC_READ, kShareAll, 0)) {
    if (own_ == INVALID_HANDLE_VALUE &&
        SetFilePointerEx(shared, LARGE_INTEGER{}, &position_, FILE_CURRENT) ==
            0) {
      position_.QuadPart = -1;
    }
  }
  ~OffsetHandle() {
    if (own_ != INVALID_HANDLE_VALUE) {
      CloseHandle(own_);
    } else if (position_.QuadPart >= 0) {
      SetFilePointerEx(shared_, position_, nullptr, FILE_BEGIN);
    }
  }
  OffsetHandle(const OffsetHandle&) = delete;
  OffsetHandle& operator=(const OffsetHandle&) = delete;

  HANDLE get() const { return own_ != INVALID_HANDLE_VALUE ? own_ : shared_; }

 private:
  HANDLE shared_;
  HANDLE own_;
  LARGE_INTEGER position_{};
};

}  // namespace

bool read_fully(std::FILE* file, char* data, std::size_t wanted,
                std::size_t& count, const StopSignal* /*stop*/,
                std::error_code& error, std::optional<std::uint64_t> offset) {
  std::optional<OffsetHandle> own;
  if (offset) own.emplace(handle_of(file));
  const HANDLE handle = own ? own->get() : handle_of(file);
  count = 0;
  while (count < wanted) {
    // ReadFile takes at most 4 GiB less one byte at once.
    const auto asked =
        static_cast<DWORD>(std::min<std::size_t>(wanted - count, 1u << 30));
    DWORD got = 0;
    BOOL read = FALSE;
    if (offset) {
      OVERLAPPED at{};
      const std::uint64_t from = *offset + count;
      at.Offset = static_cast<DWORD>(from);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      read = ReadFile(handle, data + count, asked, &got, &at);
    } else {
      read = ReadFile(handle, data + count, asked, &got, nullptr);
    }
    if (read == 0) {
      const DWORD code = GetLastError();
      // The end of a file read at an offset, and of a pipe whose writer
      // has closed it.
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;
      SetLastError(code);
      error = read_error(handle);
      return false;
    }
    if (got == 0) break;
    count += got;
  }
  return true;
}

bool read_stream(std::FILE* file, char* data, std::size_t wanted,
                 std::size_t& count, std::error_code& error) {
  return read_fully(file, data, wanted, count, nullptr, error);
}

std::error_code write_gathered(std::FILE* file, std::string_view first,
                               std::string_view second) {
  // Windows writes several pieces at once (WriteFileGather) only to files
  // opened without the system's cache: the pieces go one after the other.
  const HANDLE handle = handle_of(file);
  for (std::string_view piece : {first, second}) {
    while (!piece.empty()) {
      const auto asked =
          static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
      DWORD written = 0;
      if (WriteFile(handle, piece.data(), asked, &written, nullptr) == 0) {
        return windows_error(GetLastError());
      }
      if (written == 0) return windows_error(ERROR_WRITE_FAULT);
      piece.remove_prefix(written);
    }
  }
  return {};
}

void start_writeback(std::FILE* /*file*/, std::uint64_t /*offset*/,
                     std::uint64_t /*size*/) {
  // Windows starts writing out a file's cache by itself, and only waits
  // for it on request (FlushFileBuffers): nothing to ask for.
}

bool reserve_blocks(std::FILE* /*file*/, std::uint64_t /*from*/,
                    std::uint64_t /*to*/) {
  // Not asked for on Windows (FileAllocationInfo could reserve blocks;
  // it is not tried here): the file's blocks grow with its bytes.
  return false;
}

void free_blocks_past_end(std::FILE* /*file*/) {}

OpenedOutput open_output_file(const char* path) {
  const std::wstring wide = wide_text(path);
  const auto open = [&](DWORD disposition) {
    return CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  bool created = false;
  HANDLE handle = open(OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = open(CREATE_NEW);
    created = handle != INVALID_HANDLE_VALUE;
    // Made by someone else meanwhile: opened the ordinary way, and never
    // removed.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
      handle = open(OPEN_ALWAYS);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    return {nullptr, false, last_windows_error(wide.c_str())};
  }
  std::error_code error;
  FilePtr file = stream_over(handle, true, error);
  if (!file) {
    if (created) DeleteFileW(wide.c_str());
    return {nullptr, false, error};
  }
  return {std::move(file), created, {}};
}

void remove_file(const char* path) { DeleteFileW(wide_text(path).c_str()); }

Emptying empty_if_regular(std::FILE* file) {
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER size{};
  if (!is_regular(handle)) return {};
  if (GetFileSizeEx(handle, &size) == 0) {
    return {windows_error(GetLastError()), false};
  }
  if (size.QuadPart == 0) return {};
  if (SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0 ||
      SetEndOfFile(handle) == 0) {
    return {windows_error(GetLastError()), false};
  }
  return {{}, true};
}

std::error_code last_system_error() {
  const int code = errno != 0 ? errno : EIO;
  return {code, std::generic_category()};
}

}  // namespace simulator
