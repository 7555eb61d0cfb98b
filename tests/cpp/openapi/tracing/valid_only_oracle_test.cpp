// Valid-only propagation against the straightforward form that counts every keyword entry
// into every prefix of its location, on generated location sets.
#include "openapi/schema/valid_only.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vo {
namespace {

// The reference: locations deepest first (by "/" count, then longest first), each keyword
// entry added to the counts of every prefix ending right before one of its "/"; a "oneOf",
// "not" or "contains" keyword never turns Positive.
void propagate_by_every_prefix(KeywordEntryMap& entries) {
  struct Counts {
    uint32_t keywords = 0;
    uint32_t not_positive = 0;
  };
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto parts = [&](uint32_t i) {
    const std::string_view l = entries.location_at(i);
    return std::count(l.begin(), l.end(), '/');
  };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (parts(a) != parts(b)) return parts(a) > parts(b);
    return entries.location_at(a).size() > entries.location_at(b).size();
  });
  std::unordered_map<std::string, Counts> below;
  for (uint32_t index : order) {
    const std::string location(entries.location_at(index));
    const KeywordEntry entry = std::as_const(entries).entry_at(index);
    uint8_t verdict = entry.satisfiability;
    const std::string_view last = std::string_view(location).substr(location.rfind('/') + 1);
    const bool may_fail_on_holding =
        entry.kind == KeywordKind::Keyword && (last == "oneOf" || last == "not" || last == "contains");
    if ((entry.kind == KeywordKind::Keyword || entry.kind == KeywordKind::Schema) &&
        verdict == static_cast<uint8_t>(Satisfiability::Normal) && !may_fail_on_holding) {
      auto it = below.find(location);
      if (it != below.end() && it->second.keywords > 0 && it->second.not_positive == 0) {
        verdict = static_cast<uint8_t>(Satisfiability::Positive);
        entries.set_verdict(index, entry.kind, verdict);
      }
    }
    if (entry.kind != KeywordKind::Keyword || location.empty()) continue;
    for (size_t slash = location.find('/'); slash != std::string::npos;
         slash = location.find('/', slash + 1)) {
      Counts& c = below[location.substr(0, slash)];
      ++c.keywords;
      if (verdict != static_cast<uint8_t>(Satisfiability::Positive)) ++c.not_positive;
    }
  }
}

struct Shape {
  const char* name;
  double keep;           // chance that a location of the generated tree is an entry
  double keyword_share;  // chance that an entry is a Keyword (else another kind)
  double positive;       // chance of a Positive verdict
  double negative;       // chance of a Negative verdict
};

// Segments chosen so that texts share prefixes without one being a segment prefix of
// another's ("/a" and "/ab"), and escaped and empty segments appear.
const char* const kSegments[] = {"a", "ab", "properties", "0", "1", "~1", "~0x", "a~1b", "",
                                 "oneOf", "not", "contains"};

std::vector<std::pair<std::string, KeywordEntry>> generate(const Shape& shape, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<size_t> pick(0, std::size(kSegments) - 1);
  std::uniform_int_distribution<int> fan(0, 3);
  std::vector<std::string> all{""};
  for (size_t i = 0; i < all.size() && all.size() < 400; ++i) {
    const size_t depth = std::count(all[i].begin(), all[i].end(), '/');
    if (depth >= 7) continue;
    for (int c = fan(rng); c > 0; --c) all.push_back(all[i] + "/" + kSegments[pick(rng)]);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  std::shuffle(all.begin(), all.end(), rng);
  std::vector<std::pair<std::string, KeywordEntry>> out;
  const KeywordKind others[] = {KeywordKind::Schema, KeywordKind::Schema, KeywordKind::Value,
                                KeywordKind::Example, KeywordKind::Unsupported};
  std::uniform_int_distribution<size_t> other(0, std::size(others) - 1);
  for (std::string& location : all) {
    if (unit(rng) >= shape.keep) continue;
    KeywordEntry e;
    e.kind = unit(rng) < shape.keyword_share ? KeywordKind::Keyword : others[other(rng)];
    const double v = unit(rng);
    e.satisfiability = static_cast<uint8_t>(v < shape.positive ? Satisfiability::Positive
                                            : v < shape.positive + shape.negative
                                                ? Satisfiability::Negative
                                                : Satisfiability::Normal);
    if (e.kind == KeywordKind::Unsupported) e.satisfiability = static_cast<uint8_t>(v < 0.5);
    out.emplace_back(std::move(location), e);
  }
  return out;
}

TEST(PropagateValidOnly, SameVerdictsAsCountingIntoEveryPrefix) {
  const Shape shapes[] = {
      {"dense, mostly positive", 0.95, 0.6, 0.8, 0.02},
      {"sparse: many parents are no entry", 0.4, 0.6, 0.8, 0.02},
      {"keywords only, nearly all positive", 0.7, 1.0, 0.9, 0.0},
      {"mixed verdicts", 0.8, 0.5, 0.5, 0.2},
      {"few keywords", 0.8, 0.15, 0.9, 0.0},
  };
  std::mt19937 rng(20261213);
  for (const Shape& shape : shapes) {
    size_t turned = 0;
    for (int round = 0; round < 60; ++round) {
      const auto marks = generate(shape, rng);
      KeywordEntryMap fast, reference;
      for (const auto& [location, entry] : marks) {
        (void)set_keyword_entry(fast, location, entry);
        (void)set_keyword_entry(reference, location, entry);
      }
      // Every other round the propagated map shares its layout with one left as it was,
      // which must keep its verdicts.
      KeywordEntryMap untouched;
      if (round % 2 == 1) {
        fast.settle();
        untouched = KeywordEntryMap(fast.layout());
      }
      propagate_valid_only(fast);
      propagate_by_every_prefix(reference);
      for (uint32_t i = 0; i < untouched.size(); ++i) {
        ASSERT_EQ(std::as_const(untouched).entry_at(i).satisfiability,
                  marks[i].second.satisfiability);
      }
      ASSERT_EQ(fast.size(), reference.size());
      for (uint32_t i = 0; i < fast.size(); ++i) {
        const KeywordEntry& got = std::as_const(fast).entry_at(i);
        const KeywordEntry& want = std::as_const(reference).entry_at(i);
        ASSERT_EQ(got.kind, want.kind) << shape.name << " at " << fast.location_at(i);
        ASSERT_EQ(got.satisfiability, want.satisfiability)
            << shape.name << " round " << round << " at \"" << fast.location_at(i) << "\"";
        if (got.satisfiability != marks[i].second.satisfiability) ++turned;
      }
    }
    // The generated sets must exercise the propagation, not only leave verdicts alone.
    EXPECT_GT(turned, 0u) << shape.name;
  }
}

}  // namespace
}  // namespace vo
