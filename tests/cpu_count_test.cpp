/*
 * Tests how many CPUs a run may use, from the smallest part to the whole. First the texts of quota
 * files are parsed from plain strings; then cgroup_cpu_limit finds and combines those files in
 * made-up trees that stand for /proc and the root folder; last, usable_cpu_count is checked on the
 * real machine against the affinity mask and the real quotas. An empty optional means "no limit"
 * throughout, and unreadable or malformed data is expected to give that and not an error. The last
 * test changes the affinity of the running process and has to put it back.
 */
#include "run/cpu_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "test_tools.h"

namespace simulator {
namespace {

// Both sides of a comparison go through text, so a missing limit reads "no limit" in a failure and
// an empty optional is not dereferenced.
std::string shown(std::optional<std::size_t> limit) {
  return limit ? std::to_string(*limit) : "no limit";
}

// The limit is the quota divided by the period, rounded up: 150000 / 100000 is 1.5 and gives 2,
// and 100001 / 100000 gives 2 as well. Rounding up also keeps the result from being 0, as 1000 /
// 100000 gives 1. The line break at the end is optional.
TEST(CpuCountTest, CpuMaxWithAQuota) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"200000 100000\n", 2}, {"200000 100000", 2},
      {"150000 100000\n", 2},  // 1.5 CPUs round up
      {"100000 100000\n", 1}, {"100001 100000\n", 2},
      {"1000 100000\n", 1},  // a small share of one CPU is still one
      {"50000 10000\n", 5},   {"400000 50000\n", 8},
  };
  for (const auto& [text, cpus] : cases) {
    EXPECT_EQ(shown(cpu_max_limit(text)), std::to_string(cpus))
        << "cpu.max [" << text << "]";
  }
}

// The format is taken strictly: two runs of digits, one blank between them, and at most a line
// break after. A sign, a tab, a second blank or a third number makes the text malformed. A quota
// of 0 gives no limit and not 0 CPUs, a period of 0 must not be divided by, and a number too large
// for 64 bits must not wrap into a small limit.
TEST(CpuCountTest, CpuMaxWithoutAQuota) {
  const std::vector<std::string> cases = {
      "max 100000\n", "max 100000",
      // Malformed: no limit can be read from them.
      "", "\n", "max", "200000", "200000\n", "max max", "0 100000", "200000 0",
      "-200000 100000", "+200000 100000", "200000 -100000", "200000  100000",
      " 200000 100000", "200000 100000 100000", "200000 100000x", "2e5 100000",
      "200000.5 100000", "abc 100000", "200000\t100000",
      "99999999999999999999999 100000"};
  for (const std::string& text : cases) {
    EXPECT_EQ(shown(cpu_max_limit(text)), "no limit")
        << "cpu.max [" << text << "]";
  }
}

// The v1 form of a quota, where the two numbers are in files of their own, cpu.cfs_quota_us and
// cpu.cfs_period_us.
struct CfsCase {
  std::string quota;
  std::string period;
  std::optional<std::size_t> cpus;
};

// Rounded up like cpu.max. 250000 over 50000 gives 5, which shows that the period is really read
// and not taken to be the usual 100000.
TEST(CpuCountTest, CfsQuotaOverPeriod) {
  const std::vector<CfsCase> cases = {
      {"300000\n", "100000\n", 3}, {"300000", "100000", 3},
      {"150000\n", "100000\n", 2},  // 1.5 CPUs round up
      {"1000\n", "100000\n", 1},   {"250000\n", "50000\n", 5},
  };
  for (const CfsCase& c : cases) {
    EXPECT_EQ(shown(cfs_quota_limit(c.quota, c.period)), shown(c.cpus))
        << "quota [" << c.quota << "] period [" << c.period << "]";
  }
}

// -1 is how the v1 files say that there is no quota; other negative numbers are malformed. Each
// text holds one number, so "300000 100000" as a quota is refused even though it would be a valid
// cpu.max.
TEST(CpuCountTest, CfsWithoutAQuota) {
  const std::vector<CfsCase> cases = {
      {"-1\n", "100000\n", {}},
      {"-1", "100000", {}},
      // Malformed: no limit can be read from them.
      {"-2\n", "100000\n", {}},
      {"0\n", "100000\n", {}},
      {"", "100000\n", {}},
      {"300000\n", "", {}},
      {"300000\n", "0\n", {}},
      {"300000\n", "-1\n", {}},
      {"three\n", "100000\n", {}},
      {"300000 100000\n", "100000\n", {}},
      {"3e5\n", "100000\n", {}},
  };
  for (const CfsCase& c : cases) {
    EXPECT_EQ(shown(cfs_quota_limit(c.quota, c.period)), "no limit")
        << "quota [" << c.quota << "] period [" << c.period << "]";
  }
}

// mountinfo lines of a root file system and of cgroup hierarchies mounted
// where systemd puts them.
constexpr const char* kRootMount =
    "22 1 259:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n";
// The fourth field is the folder of the hierarchy that is mounted, the fifth the mount point, and
// the file system type follows the lone "-". Here the fourth is "/", so the cgroup /app is found
// at /sys/fs/cgroup/app.
constexpr const char* kV2Mount =
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - "
    "cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
// In v1 the controllers are listed in the last field, here cpu and cpuacct. The mount point has a
// comma in its name too, and is a single path all the same.
constexpr const char* kV1CpuMount =
    "33 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime "
    "shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
// "cpuset" begins with "cpu" but is another controller, so controller names have to be compared
// whole.
constexpr const char* kV1CpusetMount =
    "34 25 0:30 / /sys/fs/cgroup/cpuset rw,nosuid,nodev,noexec,relatime "
    "shared:10 - cgroup cgroup rw,cpuset\n";
// The same trap with cpuacct: mounted alone, it does not bring the cpu controller with it.
constexpr const char* kV1CpuacctMount =
    "35 25 0:31 / /sys/fs/cgroup/cpuacct rw,nosuid,nodev,noexec,relatime "
    "shared:11 - cgroup cgroup rw,cpuacct\n";
// The v2 hierarchy of a hybrid system, beside the v1 ones.
constexpr const char* kUnifiedMount =
    "36 25 0:32 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime "
    "shared:12 - cgroup2 cgroup2 rw\n";

// A file tree: each file's path from the tree's root, and its text. The
// process's own files are under proc/self.
struct TreeCase {
  std::string name;
  // Paths have no leading slash. Joining an absolute path to the tree's root would drop the root
  // and lead to the real system's files.
  std::vector<std::pair<std::string, std::string>> files;
  // Empty where the tree is expected to set no limit.
  std::optional<std::size_t> cpus;
};

// Adds nothing between the texts, so each has to bring its own line break, as the mount lines
// above do.
std::string lines(std::initializer_list<const char*> texts) {
  std::string text;
  for (const char* t : texts) text += t;
  return text;
}

// The search starts in the process's own cgroup and goes up to the mount point, and the smallest
// limit on the way counts. With 2 CPUs on the child, 4 on the parent and 8 at the mount point the
// answer is 2; with "max", 4 and 3 it is 3. A level without a quota, or with a malformed one, is
// passed over and does not end the search.
TEST(CpuCountTest, QuotaOfTheCgroupAndItsParents) {
  const std::string v2 = lines({kRootMount, kV2Mount});
  // The cpuset mount stands before the cpu one, so code that took the first cgroup mount, or
  // matched "cpu" as a prefix, would look in the wrong folder.
  const std::string v1 = lines({kRootMount, kV1CpusetMount, kV1CpuMount});
  // Both versions are mounted, and a quota in either one binds: 4 CPUs in v1 and 3 in v2 give 3.
  const std::string hybrid =
      lines({kRootMount, kV1CpuMount, kV1CpusetMount, kUnifiedMount});
  // The cpuset line comes first here as well, for the same reason as in the mounts.
  const std::string v1_cgroup = "5:cpuset:/app\n3:cpu,cpuacct:/app\n";
  const std::string v1_job = "3:cpu,cpuacct:/app/job\n";
  // Ends in a slash, so that a file name or "job/" can be appended directly.
  const std::string v1_dir = "sys/fs/cgroup/cpu,cpuacct/app/";
  // In a container the mount's root is cut off the cgroup's path: /docker/abc/sub under the root
  // /docker/abc leaves "sub" below the mount point. The cut has to fall between folder names:
  // /docker/abcd begins with the same characters but lies outside, and the files at "d" and at the
  // mount point are there to catch a plain text comparison. A path going up with ".." is outside
  // too. mountinfo writes a blank as the octal escape \040, which has to be decoded before the
  // folder can be found.
  const std::vector<TreeCase> cases = {
      {"v2 with a quota",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       2},
      {"v2 without a quota",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
       {}},
      {"v2 with a quota of 1.5 CPUs",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
       2},
      {"v2 with a quota on the parent alone",
       {{"proc/self/cgroup", "0::/app/job\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/job/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/app/cpu.max", "100000 100000\n"}},
       1},
      {"v2 with a tighter quota on the child",
       {{"proc/self/cgroup", "0::/app/job\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/job/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/app/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/cpu.max", "800000 100000\n"}},
       2},
      {"v2 with the tightest quota at the mount point",
       {{"proc/self/cgroup", "0::/app/job\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/job/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/app/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
       3},
      {"v2 with a quota above the mount point, which is not looked at",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cpu.max", "100000 100000\n"}},
       {}},
      {"v2 with a malformed cpu.max under a parent's quota",
       {{"proc/self/cgroup", "0::/app/job\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/job/cpu.max", "lots\n"},
        {"sys/fs/cgroup/app/cpu.max", "300000 100000\n"}},
       3},
      {"v2 with a malformed cpu.max alone",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/cpu.max", "200000\n"}},
       {}},
      {"v2 without any cpu.max",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/cgroup.procs", "1\n"}},
       {}},
      {"v2 in the root cgroup",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"v2 cgroup of a container whose own cgroup is the mount's root",
       {{"proc/self/cgroup", "0::/docker/abc/sub\n"},
        {"proc/self/mountinfo",
         "30 24 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/sub/cpu.max", "max 100000\n"},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"v2 cgroup outside the mount's root",
       {{"proc/self/cgroup", "0::/docker/abcd\n"},
        {"proc/self/mountinfo",
         "30 24 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"},
        {"sys/fs/cgroup/d/cpu.max", "200000 100000\n"}},
       {}},
      {"v2 cgroup above the cgroup namespace's root",
       {{"proc/self/cgroup", "0::/../other\n"},
        {"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/cpu.max", "200000 100000\n"},
        {"sys/fs/other/cpu.max", "200000 100000\n"}},
       {}},
      {"v2 mount point with a blank, written \\040",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo",
         "30 24 0:26 / /sys/fs/cgroup\\040v2 rw - cgroup2 cgroup2 rw\n"},
        {"sys/fs/cgroup v2/app/cpu.max", "200000 100000\n"}},
       2},
      {"v2 with a quota but no cgroup2 mount",
       {{"proc/self/cgroup", "0::/app\n"},
        {"proc/self/mountinfo", kRootMount},
        {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       {}},
      {"v1 with a quota",
       {{"proc/self/cgroup", v1_cgroup},
        {"proc/self/mountinfo", v1},
        {v1_dir + "cpu.cfs_quota_us", "300000\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 without a quota",
       {{"proc/self/cgroup", v1_cgroup},
        {"proc/self/mountinfo", v1},
        {v1_dir + "cpu.cfs_quota_us", "-1\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"}},
       {}},
      {"v1 with a quota of 1.5 CPUs",
       {{"proc/self/cgroup", v1_cgroup},
        {"proc/self/mountinfo", v1},
        {v1_dir + "cpu.cfs_quota_us", "150000\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 with a quota on the parent alone",
       {{"proc/self/cgroup", v1_job},
        {"proc/self/mountinfo", v1},
        {v1_dir + "job/cpu.cfs_quota_us", "-1\n"},
        {v1_dir + "job/cpu.cfs_period_us", "100000\n"},
        {v1_dir + "cpu.cfs_quota_us", "200000\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 with a quota and no period",
       {{"proc/self/cgroup", v1_cgroup},
        {"proc/self/mountinfo", v1},
        {v1_dir + "cpu.cfs_quota_us", "300000\n"}},
       {}},
      {"v1 with a malformed quota",
       {{"proc/self/cgroup", v1_cgroup},
        {"proc/self/mountinfo", v1},
        {v1_dir + "cpu.cfs_quota_us", "300000 100000\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"}},
       {}},
      {"v1 quota files of other controllers, which do not count",
       {{"proc/self/cgroup", "5:cpuset:/app\n4:cpuacct:/app\n"},
        {"proc/self/mountinfo",
         lines({kRootMount, kV1CpusetMount, kV1CpuacctMount})},
        {"sys/fs/cgroup/cpuset/app/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuset/app/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/cpuacct/app/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/cpuacct/app/cpu.cfs_period_us", "100000\n"}},
       {}},
      {"hybrid, with the tighter quota in v2",
       {{"proc/self/cgroup", "3:cpu,cpuacct:/app\n0::/app\n"},
        {"proc/self/mountinfo", hybrid},
        {v1_dir + "cpu.cfs_quota_us", "400000\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/unified/app/cpu.max", "300000 100000\n"}},
       3},
      {"hybrid, with the tighter quota in v1",
       {{"proc/self/cgroup", "3:cpu,cpuacct:/app\n0::/app\n"},
        {"proc/self/mountinfo", hybrid},
        {v1_dir + "cpu.cfs_quota_us", "200000\n"},
        {v1_dir + "cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/unified/app/cpu.max", "max 100000\n"}},
       2},
      {"no cgroup file",
       {{"proc/self/mountinfo", v2},
        {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       {}},
      {"no mountinfo",
       {{"proc/self/cgroup", "0::/app\n"},
        {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       {}},
      {"malformed lines beside good ones",
       {{"proc/self/cgroup", "garbage\n1:\n0::/app\n"},
        {"proc/self/mountinfo",
         std::string("30 24 0:26 / /x - cgroup2\n- cgroup2 cgroup2 rw\n\n") +
             v2},
        {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       2},
      {"malformed files alone",
       {{"proc/self/cgroup", "garbage\n"},
        {"proc/self/mountinfo", "30 24 0:26 / /x - cgroup2\n"},
        {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
       {}},
  };
  for (const TreeCase& c : cases) {
    // A new tree for each case, so files of one case cannot limit the next.
    const testing::TempDir tree;
    for (const auto& [path, text] : c.files) {
      const std::filesystem::path file = tree.root() / path;
      std::filesystem::create_directories(file.parent_path());
      testing::write_file(file, text);
    }
    // The second argument is put before the mount points read from mountinfo, so /sys/fs/cgroup is
    // looked up inside the tree and the real machine's quotas play no part.
    EXPECT_EQ(shown(cgroup_cpu_limit(tree.root() / "proc", tree.root())),
              shown(c.cpus))
        << c.name;
  }
}

// On Linux a folder can be opened for reading and fails at the first read, so a check of the open
// alone would not notice it. The failure has to end as "no limit".
TEST(CpuCountTest, AFolderInPlaceOfAFileLimitsNothing) {
  const testing::TempDir tree;
  std::filesystem::create_directories(tree.root() / "proc/self/cgroup");
  std::filesystem::create_directories(tree.root() /
                                      "sys/fs/cgroup/app/cpu.max");
  testing::write_file(tree.root() / "proc/self/mountinfo",
                      lines({kRootMount, kV2Mount}));
  EXPECT_EQ(shown(cgroup_cpu_limit(tree.root() / "proc", tree.root())),
            "no limit");
}

TEST(CpuCountTest, UsesTheCpusOfTheAffinityMaskWithinTheQuota) {
  // Counted by the test's own helper, so that affinity_cpu_count is compared with something other
  // than itself.
  const std::size_t affinity = testing::cpus_of_affinity();
  ASSERT_GT(affinity, 0U);
  EXPECT_EQ(affinity_cpu_count(), affinity);
  // The machine's real quota is not known beforehand, so it is asked of the tested functions. What
  // is checked here is how the limits are combined, while the trees above check how they are read.
  std::optional<std::size_t> quota = cgroup_cpu_limit("/proc", "/");
  if (const std::optional<std::size_t> job = job_cpu_limit()) {
    // The tighter of two limits counts, and one alone stands: a quota of 3 and a job limit of 2
    // give 2.
    quota = quota ? std::min(*quota, *job) : *job;
  }
  // A quota can lower the count but not raise it: 8 CPUs in the mask with a quota of 3 give 3, and
  // 2 in the mask with the same quota give 2.
  EXPECT_EQ(usable_cpu_count(), quota ? std::min(affinity, *quota) : affinity);
  // This holds for the running process, so the test stops if it fails: the counts below would mean
  // nothing.
  ASSERT_TRUE(testing::pin_to_one_cpu());
  EXPECT_EQ(affinity_cpu_count(), 1U);
  // Needs no look at the quota: a limit read from a quota is at least 1, so the smaller of the two
  // is 1 on any machine.
  EXPECT_EQ(usable_cpu_count(), 1U);
  // Without this, tests that run later in the same process would be left with one CPU.
  ASSERT_TRUE(testing::restore_affinity());
  // The count follows the mask down to 1 and back, so it must be read anew on each call and not
  // kept from the first.
  EXPECT_EQ(affinity_cpu_count(), affinity);
}

}  // namespace
}  // namespace simulator
