// Whole-buffer compression by method code on a few MiB of mixed text, cut into
// the blocks that a compressed file stream uses for the method. Reports MB/s
// of the uncompressed bytes and the ratio (compressed / uncompressed) of every
// method, and, as the baseline of the same run, zlib and bzip2 called
// directly through their one-shot buffer functions on the same blocks, and the
// PPM coder as it was before it was tuned for speed (a frozen copy), framed and
// sized as the dispatch does it. zlib data is decoded through the dispatch by
// libdeflate, which is called directly too.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/PPMCoderBaseline.h"
#include "container/compress/SFSCompress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 4 MiB: INI sections with GBK names, prose from a word list, tables of
// numbers and a little binary, in stretches of a few KiB each.
const Bytes& MixedText() {
  static const Bytes data = [] {
    static const char* const words[] = {
        "the",  "price",    "of",       "steel",      "and",     "concrete", "is",
        "set",  "by",       "contract", "for",        "each",    "item",     "quantity",
        "unit", "material", "labour",   "machinery",  "total",   "project",  "section",
        "work", "cost",     "rate",     "adjustment", "between", "schedule", "annex"};
    static const char* const names[] = {"\xB9\xA4\xB3\xCC", "\xBC\xC6\xBC\xDB", "\xB2\xC4\xC1\xCF",
                                        "\xC8\xCB\xB9\xA4"};
    std::mt19937 rng(2016);
    std::string s;
    const size_t size = 4 << 20;
    while (s.size() < size) {
      switch (rng() % 4) {
        case 0:  // INI text
          s += "[SECTION" + std::to_string(rng() % 100) + "]\r\n";
          for (int i = 0; i < 20; ++i) {
            s += std::string(names[rng() % 4]) + std::to_string(rng() % 50) + "=" +
                 std::to_string(rng() % 100000) + "\r\n";
          }
          break;
        case 1:  // prose
          for (int i = 0; i < 300; ++i) {
            s += words[rng() % (sizeof(words) / sizeof(words[0]))];
            s += (rng() % 12 == 0) ? ".\r\n" : " ";
          }
          break;
        case 2:  // a table of numbers
          for (int i = 0; i < 60; ++i) {
            for (int j = 0; j < 6; ++j) {
              s += std::to_string(rng() % 10000) + "." + std::to_string(rng() % 100) + "\t";
            }
            s += "\r\n";
          }
          break;
        default:  // binary
          for (int i = 0; i < 512; ++i) s += static_cast<char>(rng());
      }
    }
    s.resize(size);
    return Bytes(s.begin(), s.end());
  }();
  return data;
}

struct TBlock {
  const uint8_t* Data;
  int32_t Size;
};

std::vector<TBlock> Blocks(uint8_t method) {
  const Bytes& data = MixedText();
  const size_t blockSize = static_cast<size_t>(zk::BlockSizeForMethod(method));
  std::vector<TBlock> blocks;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    blocks.push_back(
        {data.data() + at, static_cast<int32_t>(std::min(blockSize, data.size() - at))});
  }
  return blocks;
}

const char* MethodName(int method) {
  static const char* const names[] = {"stored", "zlib-1", "zlib-5",  "ppm-o5",  "ppm-o13",
                                      "zlib-9", "ppm-o3", "bzip2-2", "bzip2-6", "bzip2-9"};
  return names[method];
}

void Report(benchmark::State& state, size_t in, size_t out) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in));
  state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(in);
}

// --- Timing ------------------------------------------------------------------------

// Codes one block by a method into coded, as long as the coded bytes; false
// when the coder fails.
using TCompress = bool (*)(const TBlock& block, int method, Bytes& coded);

// Times compress on every block of the benchmark's method (its argument).
void TimeCompress(benchmark::State& state, TCompress compress) {
  const int method = static_cast<int>(state.range(0));
  state.SetLabel(MethodName(method));
  const std::vector<TBlock> blocks = Blocks(static_cast<uint8_t>(method));
  size_t in = 0, out = 0;
  for (auto _ : state) {
    in = out = 0;
    for (const TBlock& b : blocks) {
      Bytes coded;
      if (!compress(b, method, coded)) state.SkipWithError("failed");
      in += static_cast<size_t>(b.Size);
      out += coded.size();
      benchmark::DoNotOptimize(coded.data());
    }
  }
  Report(state, in, out);
}

// Times decompress on every block of the benchmark's method, coded by compress
// beforehand. decompress(coded, block, method, plain) decodes into plain (empty
// on the call) and tells whether the block came back whole.
template <class FDecompress>
void TimeDecompress(benchmark::State& state, TCompress compress, FDecompress&& decompress) {
  const int method = static_cast<int>(state.range(0));
  state.SetLabel(MethodName(method));
  const std::vector<TBlock> blocks = Blocks(static_cast<uint8_t>(method));
  std::vector<Bytes> coded(blocks.size());
  size_t in = 0, out = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    compress(blocks[i], method, coded[i]);
    in += static_cast<size_t>(blocks[i].Size);
    out += coded[i].size();
  }
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      Bytes plain;
      if (!decompress(coded[i], blocks[i], method, plain)) state.SkipWithError("failed");
      benchmark::DoNotOptimize(plain.data());
    }
  }
  Report(state, in, out);
}

// --- Through the dispatch --------------------------------------------------------

bool DispatchCompress(const TBlock& b, int method, Bytes& coded) {
  int32_t size = 0;
  return zk::CompressBuffer(b.Data, b.Size, coded, static_cast<uint8_t>(method), size);
}

bool DispatchDecompress(const Bytes& coded, const TBlock& b, int method, Bytes& plain) {
  int32_t size = b.Size;
  return zk::DecompressBuffer(coded.data(), static_cast<int32_t>(coded.size()), plain,
                              static_cast<uint8_t>(method), size) &&
         size == b.Size;
}

void BM_CompressBuffer(benchmark::State& state) {
  TimeCompress(state, DispatchCompress);
}

void BM_DecompressBuffer(benchmark::State& state) {
  TimeDecompress(state, DispatchCompress, DispatchDecompress);
}

// --- The libraries called directly (baseline) ---------------------------------

int ZlibLevel(int method) {
  return method == 1 ? 1 : (method == 2 ? 5 : 9);
}
int BZip2BlockSize(int method) {
  return method == 7 ? 2 : (method == 8 ? 6 : 9);
}

bool ZlibCompress(const TBlock& b, int method, Bytes& coded) {
  uLongf size = compressBound(static_cast<uLong>(b.Size));
  coded.resize(size);
  const bool done =
      compress2(coded.data(), &size, b.Data, static_cast<uLong>(b.Size), ZlibLevel(method)) == Z_OK;
  coded.resize(size);
  return done;
}

bool ZlibDecompress(const Bytes& coded, const TBlock& b, int, Bytes& plain) {
  plain.resize(static_cast<size_t>(b.Size));
  uLongf size = plain.size();
  return uncompress(plain.data(), &size, coded.data(), static_cast<uLong>(coded.size())) == Z_OK;
}

bool BZip2Compress(const TBlock& b, int method, Bytes& coded) {
  coded.resize(static_cast<size_t>(b.Size) + static_cast<size_t>(b.Size) / 100 + 600);
  auto size = static_cast<unsigned>(coded.size());
  const bool done = BZ2_bzBuffToBuffCompress(
                        reinterpret_cast<char*>(coded.data()), &size,
                        const_cast<char*>(reinterpret_cast<const char*>(b.Data)),
                        static_cast<unsigned>(b.Size), BZip2BlockSize(method), 0, 0) == BZ_OK;
  coded.resize(size);
  return done;
}

bool BZip2Decompress(const Bytes& coded, const TBlock& b, int, Bytes& plain) {
  plain.resize(static_cast<size_t>(b.Size));
  auto size = static_cast<unsigned>(plain.size());
  return BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(plain.data()), &size,
                                    const_cast<char*>(reinterpret_cast<const char*>(coded.data())),
                                    static_cast<unsigned>(coded.size()), 0, 0) == BZ_OK;
}

void BM_ZlibDirectCompress(benchmark::State& state) {
  TimeCompress(state, ZlibCompress);
}

void BM_ZlibDirectDecompress(benchmark::State& state) {
  TimeDecompress(state, ZlibCompress, ZlibDecompress);
}

void BM_LibDeflateDirectDecompress(benchmark::State& state) {
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  TimeDecompress(state, ZlibCompress, [&d](const Bytes& coded, const TBlock& b, int, Bytes& plain) {
    plain.resize(static_cast<size_t>(b.Size));
    return libdeflate_zlib_decompress(d.get(), coded.data(), coded.size(), plain.data(),
                                      plain.size(), nullptr) == LIBDEFLATE_SUCCESS;
  });
}

void BM_BZip2DirectCompress(benchmark::State& state) {
  TimeCompress(state, BZip2Compress);
}

void BM_BZip2DirectDecompress(benchmark::State& state) {
  TimeDecompress(state, BZip2Compress, BZip2Decompress);
}

// --- The PPM coder before it was tuned (baseline) ------------------------------

struct TPPMParams {
  int Order;
  int MemoryMB;
};
TPPMParams PPMParams(int method) {
  return method == 3 ? TPPMParams{5, 25} : (method == 4 ? TPPMParams{13, 50} : TPPMParams{3, 10});
}

// Codes one block as CompressBuffer does, with the frozen coder.
bool BaselinePPMCompress(const TBlock& b, int method, Bytes& coded) {
  const TPPMParams p = PPMParams(method);
  const auto in = static_cast<size_t>(b.Size);
  coded.assign(in + in / 20 + 50, 0);
  const uint32_t info = zk::PPMInfoWord(p.Order, p.MemoryMB);
  for (int i = 0; i < 4; ++i) coded[i] = static_cast<uint8_t>(info >> (8 * i));
  zk::bench_baseline::TPPMModelBaseline model(p.Order, p.MemoryMB);
  coded.resize(model.Encode(b.Data, in, coded, 4));
  return true;
}

bool BaselinePPMDecompress(const Bytes& coded, const TBlock& b, int method, Bytes& plain) {
  const TPPMParams p = PPMParams(method);
  plain.assign(static_cast<size_t>(b.Size), 0);
  zk::bench_baseline::TPPMModelBaseline model(p.Order, p.MemoryMB);
  return model.Decode(coded.data() + 4, coded.size() - 4, plain) == plain.size() &&
         std::equal(plain.begin(), plain.end(), b.Data);
}

void BM_PPMBaselineCompress(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  // The engine's coder must give the same bytes, or the comparison means nothing.
  for (const TBlock& b : Blocks(static_cast<uint8_t>(method))) {
    Bytes coded, baseline;
    DispatchCompress(b, method, coded);
    BaselinePPMCompress(b, method, baseline);
    if (coded != baseline) state.SkipWithError("coded bytes differ");
  }
  TimeCompress(state, BaselinePPMCompress);
}

void BM_PPMBaselineDecompress(benchmark::State& state) {
  TimeDecompress(state, BaselinePPMCompress, BaselinePPMDecompress);
}

void AllMethods(benchmark::internal::Benchmark* b) {
  for (int m = 0; m < 10; ++m) b->Arg(m);
}
void ZlibMethods(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(5);
}
void BZip2Methods(benchmark::internal::Benchmark* b) {
  b->Arg(7)->Arg(8)->Arg(9);
}
void PPMMethods(benchmark::internal::Benchmark* b) {
  b->Arg(6)->Arg(3)->Arg(4);
}

BENCHMARK(BM_CompressBuffer)->Apply(AllMethods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressBuffer)->Apply(AllMethods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectCompress)->Apply(ZlibMethods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectDecompress)->Apply(ZlibMethods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibDeflateDirectDecompress)->Apply(ZlibMethods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BZip2DirectCompress)->Apply(BZip2Methods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BZip2DirectDecompress)->Apply(BZip2Methods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMBaselineCompress)->Apply(PPMMethods)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMBaselineDecompress)->Apply(PPMMethods)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
