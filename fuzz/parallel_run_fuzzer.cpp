// Fuzzes the parallel record loop against the one-core loop. The first two
// bytes pick the read block size, the chunk size and the number of workers,
// small enough that chunk boundaries fall anywhere in a record, the outputs'
// unit, and whether the parallel run writes Z on a thread of its own; the
// other bytes are the content of input.csv. Both loops must write the same
// bytes and leave the same failure.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "model/z_model.h"
#include "platform/files.h"
#include "records/input_records.h"
#include "run/parallel_run.h"
#include "run/record_loop.h"

namespace {

using simulator::FilePtr;
using simulator::fuzzing::MemoryOutput;

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 4, 7, 8, 64, 65536};
constexpr std::size_t kChunkSizes[] = {1,  2,  3,  4,  5,   6,   7,   8,
                                       11, 16, 31, 64, 255, 256, 600, 4096};
constexpr std::size_t kUnits[] = {1, 2, 3, 7, 16, 64, 4096, 262144};

// How the outputs are written: their unit, and whether Z's writes are on a
// thread of their own.
struct Writing {
  std::size_t unit = 0;
  bool z_on_own_thread = false;
};

struct RunResult {
  std::string x;
  std::string z;
  std::uint64_t overlong_field_line = 0;
  bool read_error = false;
};

// The input as a file with a descriptor (the parallel loop reads that), at
// its start and without stdio buffering, as the program opens it.
FilePtr input_file(std::string_view bytes) {
  const int fd = memfd_create("input.csv", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) ==
             static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  FilePtr file(fdopen(fd, "r"));
  FUZZ_CHECK(file != nullptr);
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

RunResult run(std::string_view input, std::size_t block,
              const simulator::ParallelSettings* settings, Writing writing) {
  MemoryOutput x_memory;
  MemoryOutput z_memory;
  simulator::InputStream in =
      simulator::make_input_stream(input_file(input), block);
  std::FILE* x_file = open_memstream(&x_memory.data, &x_memory.size);
  std::FILE* z_file = open_memstream(&z_memory.data, &z_memory.size);
  FUZZ_CHECK(x_file != nullptr && z_file != nullptr);
  simulator::OutputStream x_out =
      simulator::make_output_stream(FilePtr(x_file), writing.unit);
  simulator::OutputStream z_out =
      simulator::make_output_stream(FilePtr(z_file), writing.unit);
  if (writing.z_on_own_thread) {
    FUZZ_CHECK(simulator::write_on_own_thread(z_out));
  }
  if (settings == nullptr) {
    simulator::run_records(in, x_out, z_out);
  } else {
    simulator::run_records_parallel(in, x_out, z_out, *settings);
  }
  FUZZ_CHECK(!simulator::close_input(in));
  FUZZ_CHECK(!simulator::close_output(x_out));
  FUZZ_CHECK(!simulator::close_output(z_out));
  return {std::string(x_memory.data, x_memory.size),
          std::string(z_memory.data, z_memory.size), in.overlong_field_line,
          static_cast<bool>(in.read_error)};
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const std::size_t block = kBlockSizes[data[0] % std::size(kBlockSizes)];
  const simulator::ParallelSettings settings{
      std::size_t{2} + data[0] / 64U,
      kChunkSizes[data[1] % std::size(kChunkSizes)]};
  const std::string_view input(reinterpret_cast<const char*>(data + 2),
                               size - 2);

  const std::size_t unit = kUnits[(data[1] >> 5) % std::size(kUnits)];
  const bool z_on_own_thread = (data[1] & 0x10U) != 0;

  const RunResult expected = run(input, block, nullptr, {unit, false});
  const RunResult got = run(input, block, &settings, {unit, z_on_own_thread});
  if (got.x != expected.x || got.z != expected.z ||
      got.overlong_field_line != expected.overlong_field_line ||
      got.read_error != expected.read_error) {
    std::fprintf(stderr,
                 "block %zu, chunk %zu, %zu workers, unit %zu, Z on a thread "
                 "of its own %d: the parallel loop gave\n"
                 "X: %s\nZ: %s\noverlong field line %llu\n"
                 "and the one-core loop\nX: %s\nZ: %s\noverlong field line "
                 "%llu\n",
                 block, settings.chunk_size, settings.workers, unit,
                 static_cast<int>(z_on_own_thread), got.x.c_str(),
                 got.z.c_str(),
                 static_cast<unsigned long long>(got.overlong_field_line),
                 expected.x.c_str(), expected.z.c_str(),
                 static_cast<unsigned long long>(expected.overlong_field_line));
    __builtin_trap();
  }
  return 0;
}
