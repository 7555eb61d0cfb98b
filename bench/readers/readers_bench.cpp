// Times parse_json and parse_yaml on each file given, best of many repetitions, and
// prints one tab-separated line per file: name, reader, bytes, best seconds, repetitions.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../bench_common.h"
#include "json/reader.h"
#include "yaml/reader.h"

namespace {

template <class F>
bool time_best(F parse, double min_seconds, double& best, int& reps) {
  using clock = std::chrono::steady_clock;
  best = 1e100;
  reps = 0;
  double total = 0;
  // There are at least five parses, then more until their total reaches min_seconds; the cap of
  // 100000 ends the loop for tiny files under a large budget.
  while (reps < 5 || total < min_seconds) {
    auto t0 = clock::now();
    bool ok = parse();
    auto t1 = clock::now();
    // A rejected parse stops the timing at once, so best and reps reflect only the runs before it.
    if (!ok) return false;
    double s = std::chrono::duration<double>(t1 - t0).count();
    // Keeping the fastest run rather than the mean keeps scheduler interruptions out of the
    // figure.
    best = s < best ? s : best;
    total += s;
    ++reps;
    if (reps >= 100000) break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MIN_SECONDS FILE...\n", argv[0]);
    return 2;
  }
  double min_seconds = std::atof(argv[1]);
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    std::string text;
    bench::read_file(argv[i], text);  // an unreadable file gives empty text
    // The reader follows the extension: anything other than .yaml or .yml, including a name with
    // no extension, goes to the JSON reader.
    bool yaml = bench::ends_with(name, ".yaml") || bench::ends_with(name, ".yml");
    double best = 0;
    int reps = 0;
    bool ok;
    if (yaml) {
      ok = time_best([&] { return vo::parse_yaml(text).ok(); }, min_seconds, best, reps);
    } else {
      ok = time_best([&] { return vo::parse_json(text).ok(); }, min_seconds, best, reps);
    }
    // A rejected file is reported on stderr and turns the exit status to 1, while the remaining
    // files are still timed.
    if (!ok) {
      std::fprintf(stderr, "%s: not accepted by our reader\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%s\t%s\t%zu\t%.9f\t%d\n", name.c_str(), yaml ? "yaml" : "json", text.size(), best, reps);
    std::fflush(stdout);
  }
  return status;
}
