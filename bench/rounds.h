// Rounds of a measurement, side by side with its baseline: a warm-up round
// that counts for nothing, then at least five rounds in which every
// contender runs once in turn, so all of them see the same state of the
// machine. Each figure is printed as the median of its rounds with the
// spread (lowest .. highest).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::vector<double> values;

  double median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double lowest() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double highest() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }

  // "12.3 (11.9 .. 12.8)" in the given format for each number.
  std::string text(const char* fmt = "%.2f") const {
    char a[32], b[32], c[32], out[112];
    std::snprintf(a, sizeof a, fmt, median());
    std::snprintf(b, sizeof b, fmt, lowest());
    std::snprintf(c, sizeof c, fmt, highest());
    std::snprintf(out, sizeof out, "%s (%s .. %s)", a, b, c);
    return out;
  }
};

// The ratio of two figures round by round: each round's contenders ran
// side by side, so their ratio is the one that means something.
inline Figure ratio(const Figure& a, const Figure& b) {
  Figure r;
  for (std::size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
    r.values.push_back(b.values[i] != 0 ? a.values[i] / b.values[i] : 0);
  return r;
}

// Runs every contender once a round, the first round a warm-up; each call
// gives the round's value of its figure.
inline std::vector<Figure> rounds(int count, const std::vector<std::function<double()>>& contenders) {
  std::vector<Figure> figures(contenders.size());
  for (int round = 0; round <= count; ++round) {
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      double v = contenders[i]();
      if (round > 0) figures[i].values.push_back(v);
    }
  }
  return figures;
}

// The number of rounds from the command line (--rounds N), at least five
// unless a smoke run asks for fewer with --smoke.
inline int rounds_from(int argc, char** argv, int fallback) {
  int n = fallback;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") n = std::atoi(argv[i + 1]);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--smoke") return 1;
  return std::max(n, 5);
}

inline bool smoke(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--smoke") return true;
  return false;
}

}  // namespace bench
