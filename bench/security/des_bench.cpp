// The stream cipher's cost per frame size: the frames of a first picture are about 10 KB, the
// largest a stream sends 64 KB, a control message 8-16 bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "security/des.h"
#include "security/des_sliced.h"

namespace {

// All three benchmarks use this key, so their figures differ by the path taken and not by the
// input.
const uint8_t benchKey[8] = {'r', 'a', 'v', 'e', 'l', 0, 0, 0};

// The key goes in with every call, while the other two benchmarks prepare their key schedule
// before the timing starts. The length is passed as 16 bits, so an argument above 65535 would
// wrap; 65536 would become 0.
void encipherFrames(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    pendrel::crypt_encode(data.data(), static_cast<uint16_t>(data.size()), pendrel::cryptMethodDES, benchKey);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void encipherBlockAtATime(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  pendrel::des_ks_struct schedule;
  pendrel::des_set_key(benchKey, &schedule);
  for (auto _ : state) {
    // Enciphers each 8-byte block in place, so the next iteration works on this one's output. The
    // size must be a multiple of 8, or the last step would reach past the end of data.
    for (size_t at = 0; at < data.size(); at += 8) pendrel::des_ecb_encrypt(&data[at], &data[at], &schedule, 1);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void encipherSliced(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  pendrel::desRoundKeys keys;
  pendrel::desRoundKeysFor(benchKey, keys);
  for (auto _ : state) {
    // Takes a count of blocks, not bytes: 10240 bytes are 1280 blocks.
    pendrel::desSlicedECB(data.data(), data.size() / 8, keys, true);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// The three lists hold the same sizes so that the rows can be compared. Each is a multiple of 8,
// and 65520 still fits the 16-bit length of encipherFrames.
BENCHMARK(encipherSliced)->Arg(16)->Arg(1024)->Arg(2048)->Arg(10240)->Arg(65520);
BENCHMARK(encipherFrames)->Arg(16)->Arg(1024)->Arg(2048)->Arg(10240)->Arg(65520);
BENCHMARK(encipherBlockAtATime)->Arg(16)->Arg(1024)->Arg(2048)->Arg(10240)->Arg(65520);
