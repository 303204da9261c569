#include "run/cpu_count.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace simulator {
namespace {

// The longest file read. mountinfo is the longest; on a host with many
// thousands of mounts it runs to a few megabytes.
constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;

// The whole text of a file; no value when it cannot be opened or read, or
// is longer than kMaxFileSize. Files under /proc and /sys say they are
// empty, so the file is read to its end rather than by its size.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    file.read(buffer.data(), buffer.size());
    const auto count = static_cast<std::size_t>(file.gcount());
    if (text.size() + count > kMaxFileSize) return std::nullopt;
    text.append(buffer.data(), count);
    if (!file) break;
  }
  // The end of the file, not a failure to read (a folder, for one).
  if (file.bad() || !file.eof()) return std::nullopt;
  return text;
}

std::string_view trim_end(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\n\v\f\r");
  return end == std::string_view::npos ? std::string_view{}
                                       : text.substr(0, end + 1);
}

// A number above 0 written in decimal digits alone (no sign, no blank).
std::optional<std::uint64_t> positive_number(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value == 0) return std::nullopt;
  return value;
}

std::size_t whole_periods(std::uint64_t quota, std::uint64_t period) {
  return static_cast<std::size_t>(quota / period +
                                  (quota % period != 0 ? 1 : 0));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Whether the comma-separated `list` holds `name` as one of its items:
// "rw,cpu,cpuacct" holds "cpu", "rw,cpuacct" does not.
bool has_item(std::string_view list, std::string_view name) {
  const std::vector<std::string_view> items = split(list, ',');
  return std::find(items.begin(), items.end(), name) != items.end();
}

// mountinfo writes a blank, a tab, a line break and a backslash in a path
// as an octal escape (\040, \011, \012, \134).
std::string unescape(std::string_view field) {
  const auto octal = [](char c, char highest) {
    return c >= '0' && c <= highest;
  };
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1], '3') &&
        octal(field[i + 2], '7') && octal(field[i + 3], '7')) {
      text +=
          static_cast<char>((field[i + 1] - '0') * 64 +
                            (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

enum class CgroupVersion { kV1, kV2 };

// One mount of the hierarchy that holds the CPU quota: `root` is the folder
// of the hierarchy that appears at `mount_point`.
struct CpuMount {
  CgroupVersion version = CgroupVersion::kV2;
  std::string root;
  std::string mount_point;
};

// The mounts of the cgroup v2 hierarchy and of the cgroup v1 hierarchy with
// the cpu controller, from the text of mountinfo. A line is its mount's
// number, its parent's, the device, the root, the mount point, the mount
// options, optional fields, "-", then the file system type, the source and
// the options of the file system, which name a v1 hierarchy's controllers.
std::vector<CpuMount> cpu_mounts(std::string_view mountinfo) {
  std::vector<CpuMount> mounts;
  for (const std::string_view line : split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    CpuMount mount;
    if (type == "cgroup2") {
      mount.version = CgroupVersion::kV2;
    } else if (type == "cgroup" && has_item(dash[3], "cpu")) {
      mount.version = CgroupVersion::kV1;
    } else {
      continue;
    }
    mount.root = unescape(fields[3]);
    mount.mount_point = unescape(fields[4]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

// The process's cgroup in the hierarchy of `version`, from the text of
// /proc/PID/cgroup: lines of the hierarchy's number, its controllers and
// the cgroup's path, separated by colons; the v2 line is "0::PATH".
std::optional<std::string> cgroup_path(std::string_view text,
                                       CgroupVersion version) {
  for (const std::string_view line : split(text, '\n')) {
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view number = line.substr(0, first);
    const std::string_view controllers =
        line.substr(first + 1, second - first - 1);
    const bool wanted = version == CgroupVersion::kV2
                            ? number == "0" && controllers.empty()
                            : has_item(controllers, "cpu");
    if (wanted) return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

// The folders of `path` below `root`, deepest first, each relative to the
// mount point and the mount point itself ("") last; none when `path` is
// not `root` or below it. A path that climbs ("/../x", a cgroup outside
// the process's cgroup namespace) is not followed.
std::vector<std::string> folders_below(std::string_view path,
                                       std::string_view root) {
  if (root == "/") root = "";
  if (path.substr(0, root.size()) != root) return {};
  std::string_view rest = path.substr(root.size());
  if (!rest.empty() && rest[0] != '/') return {};  // "/ab" is not below "/a"
  std::vector<std::string> folders = {""};
  std::string folder;
  for (const std::string_view part : split(rest, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    if (!folder.empty()) folder += '/';
    folder += part;
    folders.push_back(folder);
  }
  std::reverse(folders.begin(), folders.end());
  return folders;
}

std::optional<std::size_t> folder_limit(const std::filesystem::path& folder,
                                        CgroupVersion version) {
  if (version == CgroupVersion::kV2) {
    const std::optional<std::string> max = read_text(folder / "cpu.max");
    return max ? cpu_max_limit(*max) : std::nullopt;
  }
  const std::optional<std::string> quota =
      read_text(folder / "cpu.cfs_quota_us");
  const std::optional<std::string> period =
      read_text(folder / "cpu.cfs_period_us");
  return quota && period ? cfs_quota_limit(*quota, *period) : std::nullopt;
}

std::optional<std::size_t> smaller(std::optional<std::size_t> a,
                                   std::optional<std::size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::optional<std::size_t> cpu_max_limit(std::string_view text) {
  text = trim_end(text);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> period =
      positive_number(text.substr(blank + 1));
  const std::optional<std::uint64_t> quota =
      positive_number(text.substr(0, blank));
  if (!period || !quota) return std::nullopt;  // "max" among them
  return whole_periods(*quota, *period);
}

std::optional<std::size_t> cfs_quota_limit(std::string_view quota_text,
                                           std::string_view period_text) {
  const std::optional<std::uint64_t> quota =
      positive_number(trim_end(quota_text));
  const std::optional<std::uint64_t> period =
      positive_number(trim_end(period_text));
  if (!quota || !period) return std::nullopt;  // "-1" among them
  return whole_periods(*quota, *period);
}

std::optional<std::size_t> cgroup_cpu_limit(
    const std::filesystem::path& proc_root,
    const std::filesystem::path& fs_root) {
  const std::optional<std::string> cgroups =
      read_text(proc_root / "self" / "cgroup");
  const std::optional<std::string> mountinfo =
      read_text(proc_root / "self" / "mountinfo");
  if (!cgroups || !mountinfo) return std::nullopt;
  std::optional<std::size_t> limit;
  for (const CpuMount& mount : cpu_mounts(*mountinfo)) {
    const std::optional<std::string> path =
        cgroup_path(*cgroups, mount.version);
    if (!path) continue;
    // The mount point is absolute; under fs_root it is relative to it.
    const std::filesystem::path base =
        fs_root / std::filesystem::path(mount.mount_point).relative_path();
    for (const std::string& folder : folders_below(*path, mount.root)) {
      limit = smaller(limit, folder_limit(base / folder, mount.version));
    }
  }
  return limit;
}

std::size_t usable_cpu_count() {
  const std::size_t affinity = affinity_cpu_count();
  // Every quota allows at least one CPU: with one in the mask, the quotas'
  // files, whose reading takes longer than a short run's work, are not read.
  if (affinity == 1) return 1;
  const std::optional<std::size_t> quota =
      smaller(cgroup_cpu_limit("/proc", "/"), job_cpu_limit());
  return quota ? std::min(affinity, *quota) : affinity;
}

}  // namespace simulator
