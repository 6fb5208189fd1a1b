// Throughput of the local ANSI interpreter against libvterm on the same
// bytes: a few MB of generated ANSI art (colour sequences, cursor
// positioning, CP437 block characters, CR LF), fed in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "zddoor/kit.h"

#ifdef HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kArtBytes = 4 << 20;

// A small deterministic generator, so every run sees the same art.
class Lcg {
 public:
  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint32_t state_ = 20240601u;
};

void append_colour(std::string& out, Lcg& r) {
  static const char* const colours[] = {"30", "31", "32", "33", "34", "35", "36", "37"};
  out += "\x1b[";
  switch (r.below(4)) {
    case 0:
      out += "0;1;";
      out += colours[r.below(8)];
      out += ";4";
      out += static_cast<char>('0' + r.below(8));
      break;
    case 1:
      out += colours[r.below(8)];
      break;
    case 2:
      out += "0;";
      out += colours[r.below(8)];
      out += ";4";
      out += static_cast<char>('0' + r.below(8));
      break;
    default:
      out += "1;";
      out += colours[r.below(8)];
  }
  out += 'm';
}

void append_position(std::string& out, Lcg& r) {
  char seq[24];
  if (r.below(2)) {
    std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", 1 + r.below(23), 1 + r.below(80));
  } else {
    std::snprintf(seq, sizeof seq, "\x1b[%uC", 1 + r.below(12));
  }
  out += seq;
}

void append_glyphs(std::string& out, Lcg& r) {
  static const uint8_t blocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE, 0xC4, 0xCD, 0xBA};
  const uint32_t n = 1 + r.below(12);
  const uint32_t kind = r.below(3);
  for (uint32_t i = 0; i < n; ++i) {
    if (kind == 0) out += static_cast<char>(blocks[r.below(sizeof blocks)]);
    if (kind == 1) out += ' ';
    if (kind == 2) out += static_cast<char>('a' + r.below(26));
  }
}

// Lines of art of about 79 columns each, like a BBS screen.
std::string make_ansi_art() {
  Lcg r;
  std::string art;
  art.reserve(kArtBytes + 256);
  while (art.size() < kArtBytes) {
    if (r.below(20) == 0) append_position(art, r);
    int columns = 0;
    while (columns < 79) {
      if (r.below(3) == 0) append_colour(art, r);
      std::size_t before = art.size();
      append_glyphs(art, r);
      columns += static_cast<int>(art.size() - before);
    }
    art += "\r\n";
  }
  return art;
}

const std::string& ansi_art() {
  static const std::string art = make_ansi_art();
  return art;
}

// The art in writes of 255 bytes, as the output primitives feed it.
const std::vector<platform::String>& art_chunks() {
  static const std::vector<platform::String> chunks = [] {
    std::vector<platform::String> v;
    const std::string& art = ansi_art();
    for (std::size_t at = 0; at < art.size(); at += platform::String::kCapacity)
      v.emplace_back(std::string_view(art).substr(at, platform::String::kCapacity));
    return v;
  }();
  return chunks;
}

void BM_OurInterpreter(benchmark::State& state) {
  static scripted::Host host;
  platform::reset_all_state();
  platform::attach_host(host);
  platform::crt_screen_begin();
  platform::crt_window(1, 1, 80, 25);
  platform::crt_clrscr();
  platform::crt_window(1, 1, 80, 23);
  const auto& chunks = art_chunks();
  for (auto _ : state) {
    for (const platform::String& chunk : chunks) zddoor::ansistring(chunk);
    benchmark::DoNotOptimize(platform::video_cells());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ansi_art().size()));
}
BENCHMARK(BM_OurInterpreter)->Unit(benchmark::kMillisecond);

#ifdef HAVE_VTERM
void BM_Libvterm(benchmark::State& state) {
  VTerm* vt = vterm_new(25, 80);
  // The art is CP437, one byte a character, not UTF-8.
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const std::string& art = ansi_art();
  for (auto _ : state) {
    for (std::size_t at = 0; at < art.size(); at += platform::String::kCapacity) {
      std::size_t n =
          art.size() - at < platform::String::kCapacity ? art.size() - at : platform::String::kCapacity;
      vterm_input_write(vt, art.data() + at, n);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
  vterm_free(vt);
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);
#endif

// Prints the usual table and keeps each benchmark's byte rate for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.rates["BM_OurInterpreter"];
  const double theirs = reporter.rates["BM_Libvterm"];
  std::printf("ANSI art: %zu bytes\n", ansi_art().size());
  std::printf("ours:     %.1f MB/s\n", ours / 1e6);
  if (theirs > 0) {
    std::printf("libvterm: %.1f MB/s\n", theirs / 1e6);
    std::printf("ratio ours/libvterm: %.2f\n", ours / theirs);
  } else {
    std::printf("libvterm: not built\n");
  }
  benchmark::Shutdown();
  return 0;
}
