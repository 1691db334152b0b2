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

// 4 MiB of output: words and line ends, coloured (an escape every 19
// bytes or so) or plain (a line end every 80 columns); an occasional backslash.
Payload make_payload(bool coloured) {
  Payload p;
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345; };
  while (p.raw.size() < (4u << 20)) {
    if (coloured) p.raw += "\x1b[3" + std::to_string(next() % 8) + "m";
    std::size_t start = p.raw.size();
    for (int w = 0; coloured ? w < 8 : p.raw.size() - start < 72; ++w) {
      int len = 2 + int(next() % 9);
      for (int i = 0; i < len; ++i) p.raw += char('a' + next() % 26);
      p.raw += next() % 40 == 0 ? '\\' : ' ';
    }
    p.raw += coloured ? "\x1b[0m\r\n" : "\r\n";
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

Payload checked(bool coloured) {
  Payload made = make_payload(coloured);
  if (zorvi::bridge::tmux::unescape_tmux_output(made.escaped) != made.raw) {
    std::fprintf(stderr, "decoded output differs from the original\n");
    std::exit(1);
  }
  return made;
}

const Payload& payload(int64_t coloured) {
  static const Payload plain = checked(false), colour = checked(true);
  return coloured ? colour : plain;
}

void BM_Unescape(benchmark::State& state) {
  const std::string& in = payload(state.range(0)).escaped;
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    char* end = zorvi::bridge::tmux::unescape_tmux_output_to(in, out.data());
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& in = payload(state.range(0)).escaped;
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Argument 1: coloured output, 0: plain text.
BENCHMARK(BM_Unescape)->Arg(1)->Arg(0);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
