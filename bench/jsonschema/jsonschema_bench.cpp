// Times plain validation and the traced validation of the same cases; run.py times the
// Python validators on the same cases and prints the ratios.
//
// Usage: bench_jsonschema MIN_SECONDS [NAME SCHEMA_FILE INSTANCE_FILE]...
// Prints one line per case and mode: name, mode, valid, seconds per validation, events.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../bench_common.h"
#include "json/reader.h"
#include "jsonschema/validator.h"
#include "yaml/reader.h"

namespace {

// CPU time of this thread: on a machine shared with other work it varies far less than
// wall time, and run.py measures the Python validators the same way.
double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

vo::JsonValue load(const std::string& path) {
  std::string text;
  bench::read_file(path.c_str(), text);  // an unreadable file gives empty text
  bool yaml = path.size() > 5 && (path.rfind(".yaml") == path.size() - 5 || path.rfind(".yml") == path.size() - 4);
  if (yaml) {
    auto parsed = vo::parse_yaml(text, 1024);
    if (!parsed) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), parsed.error().text().c_str());
      std::exit(2);
    }
    return std::move(parsed.value());
  }
  auto parsed = vo::parse_json(text, 1024);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), parsed.error().text().c_str());
    std::exit(2);
  }
  return std::move(parsed.value());
}

// Best average time per call over batches that each take about a tenth of the budget.
template <class F>
double time_per_call(F&& f, double min_seconds) {
  size_t batch = 1;
  for (;;) {
    double t0 = thread_seconds();
    for (size_t i = 0; i < batch; ++i) f();
    double s = thread_seconds() - t0;
    if (s >= min_seconds / 20 || batch >= (size_t{1} << 30)) break;
    batch *= 2;
  }
  double best = 1e300;
  double total = 0;
  int rounds = 0;
  while (rounds < 5 || total < min_seconds) {
    double t0 = thread_seconds();
    for (size_t i = 0; i < batch; ++i) f();
    double s = thread_seconds() - t0;
    best = std::min(best, s / static_cast<double>(batch));
    total += s;
    ++rounds;
  }
  return best;
}

void run_case(const std::string& name, const vo::JsonValue& schema, const vo::JsonValue& instance,
              double min_seconds) {
  vo::CompileOptions options;
  options.draft = vo::JsonSchemaDraft::Draft4;
  auto compiled = vo::compile_schema_validator(schema, options);
  if (!compiled) {
    std::fprintf(stderr, "%s: compile error %s\n", name.c_str(), compiled.error().message.c_str());
    std::exit(2);
  }
  const vo::SchemaValidator& v = compiled.value();
  bool valid = v.is_valid(instance);
  volatile bool sink = false;
  double plain = time_per_call([&] { sink = v.is_valid(instance); }, min_seconds);
  // The smallest consumer: it counts events by outcome, so the figure is the validator's
  // own tracing cost (a real consumer adds its look-up per event).
  size_t events = 0;
  size_t by_outcome[3] = {0, 0, 0};
  auto count = [&](const vo::TraceEvent& e) {
    ++events;
    ++by_outcome[static_cast<int>(e.outcome)];
  };
  v.trace(instance, "", count);
  size_t per_trace = events;
  double traced = time_per_call([&] { sink = v.trace(instance, "", count); }, min_seconds);
  (void)sink;
  std::printf("%s\tplain\t%d\t%.9g\t0\n", name.c_str(), valid ? 1 : 0, plain);
  std::printf("%s\ttraced\t%d\t%.9g\t%zu\n", name.c_str(), valid ? 1 : 0, traced, per_trace);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MIN_SECONDS [NAME SCHEMA INSTANCE]...\n", argv[0]);
    return 2;
  }
  double min_seconds = std::atof(argv[1]);
  for (int i = 2; i + 2 < argc; i += 3) {
    run_case(argv[i], load(argv[i + 1]), load(argv[i + 2]), min_seconds);
  }
  return 0;
}
