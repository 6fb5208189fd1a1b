// Throughput of the local ANSI interpreter on two kinds of ANSI art, a
// few MB of each: generated art (colour sequences, cursor positioning,
// CP437 block characters, CR LF, lines of about 79 columns) and the art
// pieces of the end-to-end tests (tests/e2e/art: a colour change on nearly
// every cell, lines of hundreds of bytes or none, moves, resets), repeated.
// Beside it, other interpreters fed the same bytes in the same writes in
// the same run: libtsm (its parser and screen), libvterm's parser alone
// (no state, no screen) and libvterm with its screen; and a memchr pass
// for ESC over the bytes as the floor of any interpreter.
//
// Usage: bench_ansi [--rounds N] [--only NAME] [--smoke]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "rounds.h"
#include "zddoor/kit.h"

#ifdef HAVE_VTERM
#include <vterm.h>
#endif
#ifdef HAVE_TSM
#include <libtsm.h>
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

// The art pieces of the end-to-end tests, one after another, repeated to
// the size of the generated art.
std::string make_pieces_art() {
  std::string pieces;
  for (const char* name : {"harbour.ans", "tideline.ans", "lantern.ans", "pier.ans"}) {
    std::ifstream in(std::string(BBSBOOK_SOURCE_DIR) + "/tests/e2e/art/" + name, std::ios::binary);
    pieces.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    pieces += "\r\n";
  }
  if (pieces.size() < 1000) {
    std::fprintf(stderr, "bench_ansi: the art pieces are missing from tests/e2e/art\n");
    std::exit(2);
  }
  std::string art;
  art.reserve(kArtBytes + pieces.size());
  while (art.size() < kArtBytes) art += pieces;
  return art;
}

struct Corpus {
  const char* name;
  std::string bytes;
  std::vector<platform::String> chunks;  // in writes of 255 bytes, as the output primitives feed it
};

Corpus make_corpus(const char* name, std::string bytes) {
  Corpus c{name, std::move(bytes), {}};
  for (std::size_t at = 0; at < c.bytes.size(); at += platform::String::kCapacity)
    c.chunks.emplace_back(std::string_view(c.bytes).substr(at, platform::String::kCapacity));
  return c;
}

// The corpus the contenders are fed this time.
const Corpus* corpus = nullptr;
const std::string& ansi_art() { return corpus->bytes; }
const std::vector<platform::String>& art_chunks() { return corpus->chunks; }

// Megabytes a second of one pass of `feed` over the art.
template <typename Feed>
double mb_per_s(Feed feed) {
  const std::string& art = ansi_art();
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < art.size(); at += platform::String::kCapacity)
    feed(art.data() + at, std::min(art.size() - at, platform::String::kCapacity));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(art.size()) / s / 1e6;
}

double ours() {
  static scripted::Host host;
  platform::reset_all_state();
  platform::attach_host(host);
  platform::crt_screen_begin();
  platform::crt_window(1, 1, 80, 25);
  platform::crt_clrscr();
  platform::crt_window(1, 1, 80, 23);
  const auto& chunks = art_chunks();
  auto t0 = std::chrono::steady_clock::now();
  for (const platform::String& chunk : chunks) zddoor::ansistring(chunk);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (platform::video_cells()[0] == 0xFF) std::puts("");  // keeps the work
  return static_cast<double>(ansi_art().size()) / s / 1e6;
}

volatile std::size_t escapes_seen = 0;

double memchr_floor() {
  return mb_per_s([](const char* p, std::size_t n) {
    for (const char* end = p + n; (p = static_cast<const char*>(std::memchr(p, 0x1B, end - p))); ++p)
      escapes_seen = escapes_seen + 1;
  });
}

#ifdef HAVE_TSM
double libtsm() {
  struct tsm_screen* screen = nullptr;
  struct tsm_vte* vte = nullptr;
  tsm_screen_new(&screen, nullptr, nullptr);
  tsm_screen_resize(screen, 80, 25);
  tsm_vte_new(
      &vte, screen, [](struct tsm_vte*, const char*, size_t, void*) {}, nullptr, nullptr, nullptr);
  double rate = mb_per_s([vte](const char* p, std::size_t n) { tsm_vte_input(vte, p, n); });
  tsm_vte_unref(vte);
  tsm_screen_unref(screen);
  return rate;
}
#endif

#ifdef HAVE_VTERM
// The art is CP437, one byte a character, not UTF-8.
double libvterm(bool with_screen) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  if (with_screen) vterm_screen_reset(vterm_obtain_screen(vt), 1);
  double rate = mb_per_s([vt](const char* p, std::size_t n) { vterm_input_write(vt, p, n); });
  vterm_free(vt);
  return rate;
}
#endif

struct Contender {
  const char* name;
  double (*run)();
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Contender> contenders = {{"ours", ours}, {"memchr (floor)", memchr_floor}};
#ifdef HAVE_TSM
  contenders.push_back({"libtsm", libtsm});
#endif
#ifdef HAVE_VTERM
  contenders.push_back({"libvterm parser", [] { return libvterm(false); }});
  contenders.push_back({"libvterm screen", [] { return libvterm(true); }});
#endif
  // --only NAME keeps the contenders whose name begins with NAME (for a
  // profiler's view of one of them).
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "--only") continue;
    std::erase_if(contenders,
                  [&](const Contender& c) { return std::string(c.name).rfind(argv[i + 1], 0) != 0; });
  }
  if (contenders.empty()) return 2;
  int n = bench::rounds_from(argc, argv, 9);
  std::vector<std::function<double()>> runs;
  for (const Contender& c : contenders) runs.push_back(c.run);
  const Corpus corpora[] = {make_corpus("generated", make_ansi_art()),
                            make_corpus("pieces", make_pieces_art())};
  for (const Corpus& c : corpora) {
    corpus = &c;
    std::vector<bench::Figure> f = bench::rounds(n, runs);
    std::printf(
        "ANSI art (%s): %zu bytes in writes of %zu; %d rounds after a warm-up; median (lowest .. highest)\n",
        c.name, ansi_art().size(), platform::String::kCapacity, n);
    for (std::size_t i = 0; i < contenders.size(); ++i)
      std::printf("  %-16s %28s MB/s\n", contenders[i].name, f[i].text("%.1f").c_str());
    for (std::size_t i = 1; i < contenders.size() && contenders[0].run == ours; ++i)
      std::printf("  ours / %-16s %24s\n", contenders[i].name, bench::ratio(f[0], f[i]).text().c_str());
  }
  return 0;
}
