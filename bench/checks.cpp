// Throughput of the check values: the CRC-16 of a block and the XOR of
// 32-bit words of a page, sixteen and eight bytes a step, against the
// reference one byte
// (CRC) or one 32-bit word (XOR) a step, in the same run. Sizes: a page's data
// (4064 bytes) and a 64 KiB block.
#include <benchmark/benchmark.h>

#include <vector>

#include "container/crypto/CheckValue.h"

namespace {

std::vector<uint8_t> Data(size_t Size) {
  std::vector<uint8_t> data(Size);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

template <class F>
void Run(benchmark::State& state, F Check) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Check(data.data(), static_cast<uint32_t>(data.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc16Reference(benchmark::State& state) {
  Run(state, [](const uint8_t* p, uint32_t n) { return zk::UpdateCrc16Reference(0, p, n); });
}

void BM_Crc16(benchmark::State& state) {
  Run(state, [](const uint8_t* p, uint32_t n) { return zk::ComputeCheckValue(p, n, zk::ckCrc16); });
}

void BM_XorWordsReference(benchmark::State& state) {
  Run(state, [](const uint8_t* p, uint32_t n) { return zk::XorWordsReference(p, n); });
}

void BM_XorWords(benchmark::State& state) {
  Run(state,
      [](const uint8_t* p, uint32_t n) { return zk::ComputeCheckValue(p, n, zk::ckXorWords); });
}

}  // namespace

BENCHMARK(BM_Crc16Reference)->Arg(4064)->Arg(65536);
BENCHMARK(BM_Crc16)->Arg(4064)->Arg(65536);
BENCHMARK(BM_XorWordsReference)->Arg(4064)->Arg(65536);
BENCHMARK(BM_XorWords)->Arg(4064)->Arg(65536);

BENCHMARK_MAIN();
