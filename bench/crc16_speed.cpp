// The music CRC runs over whole streams: the program's several-bytes-a-step CRC-16 against one
// that takes a byte a step through one table, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/crc16.h"

namespace {

struct table {
    uint16_t t[256];
};

constexpr table make_table() {
    table r{};
    for (int b = 0; b < 256; ++b) {
        uint32_t c = static_cast<uint32_t>(b);
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
        }
        r.t[b] = static_cast<uint16_t>(c);
    }
    return r;
}

constexpr table one_table = make_table();

uint16_t byte_a_step(uint16_t crc, const uint8_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ one_table.t[(crc ^ p[i]) & 0xFF]);
    }
    return crc;
}

// Larger than the caches, as a stream is.
const std::vector<uint8_t>& data() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(int64_t{32} << 20);
        std::mt19937 rng(23);
        for (auto& x : b) {
            x = static_cast<uint8_t>(rng());
        }
        return b;
    }();
    return bytes;
}

template <uint16_t (*crc)(uint16_t, const uint8_t*, int64_t)>
void run(benchmark::State& state) {
    const auto& d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc(0, d.data(), static_cast<int64_t>(d.size())));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(d.size()));
    if (crc(0, d.data(), static_cast<int64_t>(d.size())) !=
        byte_a_step(0, d.data(), static_cast<int64_t>(d.size()))) {
        state.SkipWithError("the two CRCs differ");
    }
}

BENCHMARK(run<byte_a_step>)->Name("crc16_byte_a_step")->Unit(benchmark::kMillisecond);
BENCHMARK(run<tunelisk::crc16_reflected>)->Name("crc16_reflected")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
