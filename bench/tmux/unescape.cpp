// %output decoding against memcpy of the same escaped bytes.
//
//   build/bench/zorvi-bench-tmux-unescape [google benchmark flags]
//
// The input is terminal output the way tmux writes it in control mode:
// coloured text whose control bytes and backslashes are escaped as \ooo.
// Both benchmarks read the same bytes; the decoder's result is checked
// against the original output before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tmux/control_parser.hpp"

namespace {

struct Payload {
  std::string raw;      // what the pane's program wrote
  std::string escaped;  // what %output carries
};

// 4 MiB of output: coloured words, line ends, an occasional backslash.
Payload make_payload() {
  Payload p;
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345; };
  while (p.raw.size() < (4u << 20)) {
    p.raw += "\x1b[3" + std::to_string(next() % 8) + "m";
    for (int w = 0; w < 8; ++w) {
      int len = 2 + int(next() % 9);
      for (int i = 0; i < len; ++i) p.raw += char('a' + next() % 26);
      p.raw += next() % 40 == 0 ? '\\' : ' ';
    }
    p.raw += "\x1b[0m\r\n";
  }
  for (unsigned char c : p.raw) {
    if (c < ' ' || c == '\\') {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      p.escaped += buf;
    } else {
      p.escaped += char(c);
    }
  }
  return p;
}

const Payload& payload() {
  static const Payload p = [] {
    Payload made = make_payload();
    if (zorvi::bridge::tmux::unescape_tmux_output(made.escaped) != made.raw) {
      std::fprintf(stderr, "decoded output differs from the original\n");
      std::exit(1);
    }
    return made;
  }();
  return p;
}

void BM_Unescape(benchmark::State& state) {
  const std::string& in = payload().escaped;
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    char* end = zorvi::bridge::tmux::unescape_tmux_output_to(in, out.data());
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& in = payload().escaped;
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

BENCHMARK(BM_Unescape);
BENCHMARK(BM_Memcpy);

}  // namespace

BENCHMARK_MAIN();
