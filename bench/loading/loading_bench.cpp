// Times the whole load of each description given: read the file, parse it (JSON or YAML by
// its extension) and build_api_spec with every schema compiled. Best of repetitions;
// prints one tab-separated line per file: name, bytes, best seconds, repetitions,
// operations, best seconds of the parse alone. With "--once FILE" it loads that one file
// once and prints its operations and the process's peak resident memory in kB.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "json/reader.h"
#include "openapi/loader.h"
#include "yaml/reader.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool is_yaml(const std::string& name) {
  return name.ends_with(".yaml") || name.ends_with(".yml");
}

bool parse(const std::string& name, const std::string& text, vo::JsonValue& out) {
  if (is_yaml(name)) {
    auto parsed = vo::parse_yaml(text);
    if (!parsed) return false;
    out = std::move(parsed).value();
  } else {
    auto parsed = vo::parse_json(text);
    if (!parsed) return false;
    out = std::move(parsed).value();
  }
  return true;
}

// VmHWM of /proc/self/status: the peak of this program image alone. getrusage's ru_maxrss
// would not do, as it keeps the peak of the process that started this one before its exec.
long peak_kilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Shared with the loader as the binding shares it, which then keeps no copy of its own.
std::shared_ptr<const vo::JsonValue> shared_document(vo::JsonValue root) {
  return std::make_shared<const vo::JsonValue>(std::move(root));
}

size_t count_operations(const vo::ApiSpec& spec) {
  size_t n = 0;
  for (const auto& entry : spec.paths.entries) n += vo::method_count(entry.item.method_map);
  return n;
}

template <class F>
bool time_best(F run, double min_seconds, double& best, int& reps) {
  using clock = std::chrono::steady_clock;
  best = 1e100;
  reps = 0;
  double total = 0;
  while (reps < 3 || total < min_seconds) {
    auto t0 = clock::now();
    bool ok = run();
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    if (!ok) return false;
    best = s < best ? s : best;
    total += s;
    if (++reps >= 10000) break;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MIN_SECONDS FILE... | --once FILE\n", argv[0]);
    return 2;
  }
  if (std::string_view(argv[1]) == "--once") {
    const std::string name = argv[2];
    vo::JsonValue root;
    if (!parse(name, read_file(name), root)) return 1;
    vo::ApiSpec spec = vo::build_api_spec(shared_document(std::move(root)), std::nullopt, name);
    std::printf("%zu\t%ld\n", count_operations(spec), peak_kilobytes());
    return 0;
  }
  const double min_seconds = std::atof(argv[1]);
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    size_t bytes = 0, operations = 0;
    double best = 0, parse_best = 0;
    int reps = 0, parse_reps = 0;
    bool ok = time_best(
        [&] {
          std::string text = read_file(name);
          bytes = text.size();
          vo::JsonValue root;
          if (!parse(name, text, root)) return false;
          vo::ApiSpec spec = vo::build_api_spec(shared_document(std::move(root)), std::nullopt, name);
          operations = count_operations(spec);
          return true;
        },
        min_seconds, best, reps);
    const std::string text = read_file(name);
    ok = ok && time_best(
                   [&] {
                     vo::JsonValue root;
                     return parse(name, text, root);
                   },
                   min_seconds, parse_best, parse_reps);
    if (!ok) {
      std::fprintf(stderr, "%s: does not parse\n", name.c_str());
      status = 1;
      continue;
    }
    std::printf("%s\t%zu\t%.9f\t%d\t%zu\t%.9f\n", name.c_str(), bytes, best, reps, operations, parse_best);
    std::fflush(stdout);
  }
  return status;
}
