// Throughput of files inside a container: a 64 MiB file written and read
// through FileWrite/FileRead in 64 KiB calls, in an unencrypted and in an
// encrypted container, beside the baseline of the same bytes written to and
// read from a plain file through the platform's file calls in the same run.
// The container runs take the gathered page transfers and, for comparison,
// the plain one-page path (second argument 1).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "container/api/SingleFileSystem.h"
#include "container/engine/PageFileManager.h"
#include "platform/os/FileSystem.h"

namespace {

constexpr int64_t kFileSize = int64_t{64} << 20;
constexpr int32_t kChunk = 64 << 10;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(static_cast<size_t>(kFileSize));
    std::mt19937 rng(7);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data;
}

using zk::bench::Dir;

const char* PasswordOf(int64_t encrypted) {
  return encrypted != 0 ? "bench-password" : "";
}

void WriteContainerFile(zk::TSingleFileSystem& fs) {
  const int32_t h = fs.OpenFile("\\data.bin", zk::ModeCreate);
  const uint8_t* p = Data().data();
  for (int64_t done = 0; done < kFileSize; done += kChunk) {
    if (fs.FileWrite(h, p + done, kChunk) != kChunk) throw std::runtime_error("short write");
  }
  fs.CloseFile(h);
}

// Baseline: the same bytes to a plain file. As with the container, making
// the file (the old one is deleted first) and flushing and closing it are
// not timed.
// Times WriteAll(handle) on a new plain file Name each iteration; making the
// file (the old one deleted first) and flushing and closing it are left out,
// as a container's making and closing are.
template <class WriteAll>
void TimeFileWrites(benchmark::State& state, const std::string& Name, WriteAll Write) {
  zk::os::IFileSystem& files = zk::os::FileSystem();
  for (auto _ : state) {
    state.PauseTiming();
    files.Delete(Name);
    auto h = files.Open(Name, zk::os::TFileAccess::ReadWrite, zk::os::TFileShare::Exclusive,
                        zk::os::TFileCreation::CreateAlways);
    state.ResumeTiming();
    Write(files, h);
    state.PauseTiming();
    files.Flush(h);  // as closing the container does
    files.Close(h);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PlainFileWrite(benchmark::State& state) {
  const uint8_t* p = Data().data();
  TimeFileWrites(state, Dir() / "plain.bin", [&](zk::os::IFileSystem& files, auto h) {
    for (int64_t done = 0; done < kFileSize; done += kChunk) files.Write(h, p + done, kChunk);
  });
}

void BM_PlainFileRead(benchmark::State& state) {
  zk::os::IFileSystem& files = zk::os::FileSystem();
  const std::string name = Dir() / "plain-read.bin";
  {
    auto h = files.Open(name, zk::os::TFileAccess::ReadWrite, zk::os::TFileShare::Exclusive,
                        zk::os::TFileCreation::CreateAlways);
    const uint8_t* p = Data().data();
    for (int64_t done = 0; done < kFileSize; done += kChunk) files.Write(h, p + done, kChunk);
    files.Close(h);
  }
  std::vector<uint8_t> buffer(kChunk);
  for (auto _ : state) {
    auto h = files.Open(name, zk::os::TFileAccess::Read, zk::os::TFileShare::ShareReadWrite,
                        zk::os::TFileCreation::OpenExisting);
    for (int64_t done = 0; done < kFileSize; done += kChunk) files.Read(h, buffer.data(), kChunk);
    files.Close(h);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same bytes in the container's layout on a plain file: pages of a
// 32-byte header and 4064 data bytes behind a 280-byte part header, each
// 64 KiB call one transfer (at its offset, through the platform's gathered
// calls) of the whole pages it touches, as the container's runs move them.
// No check values, maps, records or growth steps: what moving the bytes in
// this layout costs by itself.
constexpr int64_t kPageSize = 4096;
constexpr int32_t kPageData = 4064;
constexpr int64_t kPartHeader = 280;
struct THeaderBytes {
  uint8_t Bytes[32];
};

// The pages bytes Done .. Done + kChunk - 1 of the file lie in (page 1 holds
// the first 4064), as pieces: each page's header, then its data at Data.
template <class Slice, class Byte>
int64_t LayoutPieces(int64_t Done, Byte* Data, std::vector<THeaderBytes>& Headers,
                     std::vector<Slice>& Pieces) {
  const int64_t first = Done / kPageData;
  const int64_t last = (Done + kChunk - 1) / kPageData;
  Headers.resize(static_cast<size_t>(last - first + 1));
  Pieces.clear();
  for (int64_t j = first; j <= last; ++j) {
    Pieces.push_back({Headers[static_cast<size_t>(j - first)].Bytes, 32});
    Pieces.push_back({Data + (j - first) * kPageData, kPageData});
  }
  return kPartHeader + (first + 1) * kPageSize;
}

void BM_LayoutFileWrite(benchmark::State& state) {
  std::vector<THeaderBytes> headers;
  std::vector<zk::os::TWriteSlice> pieces;
  // Whole pages go out, so the source reaches a page past the file's end.
  std::vector<uint8_t> source(Data());
  source.resize(source.size() + 2 * kPageData);
  TimeFileWrites(state, Dir() / "layout.bin", [&](zk::os::IFileSystem& files, auto h) {
    for (int64_t done = 0; done < kFileSize; done += kChunk) {
      const int64_t at =
          LayoutPieces(done, source.data() + done / kPageData * kPageData, headers, pieces);
      files.WriteGather(h, at, pieces.data(), static_cast<int32_t>(pieces.size()));
    }
  });
}

void BM_LayoutFileRead(benchmark::State& state) {
  zk::os::IFileSystem& files = zk::os::FileSystem();
  const std::string name = Dir() / "layout-read.bin";
  std::vector<THeaderBytes> headers;
  std::vector<zk::os::TReadSlice> readPieces;
  {
    std::vector<zk::os::TWriteSlice> pieces;
    std::vector<uint8_t> source(Data());
    source.resize(source.size() + 2 * kPageData);
    auto h = files.Open(name, zk::os::TFileAccess::ReadWrite, zk::os::TFileShare::Exclusive,
                        zk::os::TFileCreation::CreateAlways);
    for (int64_t done = 0; done < kFileSize; done += kChunk) {
      const int64_t at =
          LayoutPieces(done, source.data() + done / kPageData * kPageData, headers, pieces);
      files.WriteGather(h, at, pieces.data(), static_cast<int32_t>(pieces.size()));
    }
    files.Close(h);
  }
  std::vector<uint8_t> buffer(kChunk + 2 * kPageData);
  for (auto _ : state) {
    auto h = files.Open(name, zk::os::TFileAccess::Read, zk::os::TFileShare::ShareReadWrite,
                        zk::os::TFileCreation::OpenExisting);
    for (int64_t done = 0; done < kFileSize; done += kChunk) {
      const int64_t at = LayoutPieces(done, buffer.data(), headers, readPieces);
      files.ReadScatter(h, at, readPieces.data(), static_cast<int32_t>(readPieces.size()));
    }
    files.Close(h);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Range(0): 0 unencrypted, 1 encrypted. Range(1): 1 for the plain page path.
void BM_ContainerWrite(benchmark::State& state) {
  zk::TPlainTransfers path(state.range(1) != 0);
  const std::string name = Dir() / ("write" + std::to_string(state.range(0)) + ".sfs");
  for (auto _ : state) {
    state.PauseTiming();
    auto fs = zk::TSingleFileSystem::Create(name, zk::ModeCreate, PasswordOf(state.range(0)));
    state.ResumeTiming();
    WriteContainerFile(*fs);
    state.PauseTiming();
    fs.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_ContainerRead(benchmark::State& state) {
  const std::string name = Dir() / ("read" + std::to_string(state.range(0)) + ".sfs");
  const char* password = PasswordOf(state.range(0));
  {
    // Written the same way for both paths: how the file went to the disk
    // shapes what reading it costs.
    auto fs = zk::TSingleFileSystem::Create(name, zk::ModeCreate, password);
    WriteContainerFile(*fs);
  }
  zk::TPlainTransfers path(state.range(1) != 0);
  auto fs = zk::TSingleFileSystem::Create(name, zk::ModeReadOnly, password);
  std::vector<uint8_t> buffer(kChunk);
  for (auto _ : state) {
    const int32_t h = fs->OpenFile("\\data.bin", zk::ModeReadOnly);
    for (int64_t done = 0; done < kFileSize; done += kChunk) {
      if (fs->FileRead(h, buffer.data(), kChunk) != kChunk) throw std::runtime_error("short read");
    }
    fs->CloseFile(h);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContainerWrite)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_LayoutFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LayoutFileRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContainerRead)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
