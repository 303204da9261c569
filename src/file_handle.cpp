/*
 * Opens and closes unbuffered C streams, reporting failures as error codes taken from errno.
 */
#include "file_handle.h"

#include <cerrno>

namespace simulator {

FilePtr open_file(const char* path, const char* mode, std::error_code& error) {
  errno = 0;
  FilePtr file(std::fopen(path, mode));
  if (!file) {
    error = last_system_error();
    return file;
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  error.clear();
  return file;
}

std::error_code close_file(FilePtr& file) {
  if (!file) return {};
  errno = 0;
  // Released first, since fclose ends the stream even when it fails.
  const int result = std::fclose(file.release());
  return result == 0 ? std::error_code() : last_system_error();
}

std::error_code last_system_error() {
  // With errno still 0, EIO keeps a failure from reading as success.
  const int code = errno != 0 ? errno : EIO;
  return {code, std::generic_category()};
}

}  // namespace simulator
