#include "io/output_files.h"

#include <system_error>
#include <thread>
#include <utility>

namespace simulator {
namespace {

// Gives up `file`: closes it and removes it if this run created it.
void abandon(OpenedOutput& file, const char* name) {
  if (!file.file) return;
  file.file.reset();
  if (file.created) remove_file(name);
}

// Empties both, on two threads with `together` (on one when no thread can
// be had).
std::pair<Emptying, Emptying> empty_both(std::FILE* first, std::FILE* second,
                                         bool together) {
  std::pair<Emptying, Emptying> result;
  std::thread thread;
  if (together) {
    try {
      thread = std::thread([&] { result.first = empty_if_regular(first); });
    } catch (const std::system_error&) {
    }
  }
  if (!thread.joinable()) result.first = empty_if_regular(first);
  result.second = empty_if_regular(second);
  if (thread.joinable()) thread.join();
  return result;
}

// Whether writing `a` could spoil the bytes of `b`: the same file, and not
// a device that takes every write as it comes.
bool clashes(const std::optional<FileIdentity>& a,
             const std::optional<FileIdentity>& b) {
  return a && b && *a == *b && !a->is_character_device;
}

}  // namespace

OutputFiles open_outputs(const char* first_name, const char* second_name,
                         bool together, std::optional<FileIdentity> input) {
  OutputFiles result;
  const auto fail = [&](const char* name, std::error_code error,
                        OpenedOutput& first, OpenedOutput& second) {
    abandon(second, second_name);
    abandon(first, first_name);
    result.failed_name = name;
    result.error = error;
    return std::move(result);
  };
  OpenedOutput first = open_output_file(first_name);
  OpenedOutput second;
  if (!first.file) return fail(first_name, first.error, first, second);
  second = open_output_file(second_name);
  if (!second.file) return fail(second_name, second.error, first, second);

  // Both are open, so their identities are those of the files the run
  // would write: refused before anything is emptied.
  const std::optional<FileIdentity> first_identity =
      file_identity(first.file.get());
  const std::optional<FileIdentity> second_identity =
      file_identity(second.file.get());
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
      empty_both(first.file.get(), second.file.get(), together);
  if (first_emptying.error) {
    return fail(first_name, first_emptying.error, first, second);
  }
  if (second_emptying.error) {
    return fail(second_name, second_emptying.error, first, second);
  }
  result.first_emptied = first_emptying.emptied;
  result.second_emptied = second_emptying.emptied;
  result.first = std::move(first.file);
  result.second = std::move(second.file);
  return result;
}

}  // namespace simulator
