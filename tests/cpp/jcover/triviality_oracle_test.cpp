// The resolved accepts-everything test against a slow oracle that follows every chain of
// references and cuts it where it returns to a target on the chain, on generated documents
// full of reference cycles. The library solves the same question as a least fixed point and
// settles answers across the builder's questions; all three must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "jcover/refs.h"
#include "jcover/triviality.h"
#include "json/pointer.h"

namespace vo {
namespace {

// Test-only: exponential in the number of routes; never use it on real schemas.
class Oracle {
 public:
  // Keeps a reference, so the document must outlive the oracle; every "$ref" resolves against it.
  explicit Oracle(const JsonValue& root) : root_(root) {}

  // Walks each route separately: a target joins the chain before its walk and leaves it after, so
  // the chain holds only the current route and a target reached by two routes is walked twice. A
  // route that returns to a chain member, or a reference that resolves nowhere, answers false.
  bool ae(const JsonValue& s, AddressSet& chain) {
    if (s.is_bool()) return s.as_bool();
    if (!s.is_object()) return false;
    if (s.as_object().empty()) return true;
    // A "$ref" is followed only when every sibling is an annotation; otherwise the schema falls
    // through to the checks below with "$ref" treated as an ordinary key.
    if (const JsonValue* r = s.find("$ref"); r != nullptr && r->is_string()) {
      bool annotations = true;
      for (const auto& [k, v] : s.as_object()) annotations = annotations && (k == "$ref" || is_annotation_keyword(k));
      if (annotations) {
        const JsonValue* t = resolve_local_ref(root_, r->as_string());
        if (t == nullptr || address_set_insert(chain, *t)) return false;
        const bool answer = ae(*t, chain);
        address_set_remove(chain, *t);
        return answer;
      }
    }
    // "not": false excludes nothing, so only the other keys decide.
    if (const JsonValue* n = s.find("not"); n != nullptr && n->is_bool() && !n->as_bool()) {
      return ignorable_besides(s, "not", chain);
    }
    if (const JsonValue* a = s.find("anyOf"); a != nullptr && a->is_array()) {
      bool some = false;
      // The call comes before "||", so every branch is walked even after one succeeds; the list
      // also counts when any_of_covers_all_types holds for it.
      for (const JsonValue& e : a->as_array()) some = ae(e, chain) || some;
      if (some || any_of_covers_all_types(a->as_array())) return ignorable_besides(s, "anyOf", chain);
    }
    if (const JsonValue* a = s.find("allOf"); a != nullptr && a->is_array()) {
      bool all = true;
      // Every branch is walked, as for "anyOf".
      for (const JsonValue& e : a->as_array()) all = ae(e, chain) && all;
      if (all) return ignorable_besides(s, "allOf", chain);
    }
    if (const JsonValue* a = s.find("oneOf"); a != nullptr && a->is_array() && !a->as_array().empty()) {
      size_t everything = 0, nothing = 0;
      for (const JsonValue& e : a->as_array()) {
        everything += ae(e, chain) ? 1 : 0;
        nothing += accepts_nothing(e) ? 1 : 0;
      }
      // For [true, false] one branch accepts everything and the other accepts nothing, so 1 + 1
      // equals the size of 2 and the "oneOf" lets every instance through; two true branches give
      // everything == 2 and fail.
      if (everything == 1 && nothing + 1 == a->as_array().size()) return ignorable_besides(s, "oneOf", chain);
    }
    // "x-nullable" is read only when "nullable" is absent, so a "nullable" of any value hides it.
    const JsonValue* n = s.find("nullable");
    if (n == nullptr) n = s.find("x-nullable");
    if (n != nullptr && n->is_bool() && n->as_bool()) {
      bool only = true;
      for (const auto& [k, v] : s.as_object()) {
        only = only && (k == "nullable" || k == "x-nullable" || is_annotation_keyword(k));
      }
      // A true flag with nothing but the two flags and annotations beside it accepts everything,
      // as in {"nullable": true, "title": "t"}.
      if (only) return true;
    }
    // With skip false no key is exempt, so every key must be an annotation or pass restricts.
    return ignorable_besides(s, "", chain, false);
  }

 private:
  // True when every key other than key is an annotation or passes restricts; the order of the
  // operands keeps walking the remaining keys after a failure.
  bool ignorable_besides(const JsonValue& s, std::string_view key, AddressSet& chain, bool skip = true) {
    bool all = true;
    for (const auto& [k, v] : s.as_object()) {
      if (skip && k == key) continue;
      all = (is_annotation_keyword(k) || restricts(k, v, chain)) && all;
    }
    return all;
  }

  // Returns true when the keyword lets every instance through: a "not" whose value accepts_nothing
  // (checked without the chain), an "items" schema or list whose elements all accept everything,
  // one of the four additional or unevaluated keywords with such a value, or "properties" and
  // "patternProperties" whose subschemas all do; any other keyword gives false.
  bool restricts(std::string_view k, const JsonValue& v, AddressSet& chain) {
    if (k == "not") return accepts_nothing(v);
    if (k == "items") {
      if (v.is_bool() || v.is_object()) return ae(v, chain);
      if (!v.is_array()) return false;
      bool all = true;
      for (const JsonValue& e : v.as_array()) all = ae(e, chain) && all;
      return all;
    }
    if (k == "additionalItems" || k == "unevaluatedItems" || k == "additionalProperties" ||
        k == "unevaluatedProperties") {
      return ae(v, chain);
    }
    if (k == "properties" || k == "patternProperties") {
      if (!v.is_object()) return false;
      bool all = true;
      for (const auto& [name, sub] : v.as_object()) all = ae(sub, chain) && all;
      return all;
    }
    return false;
  }

  const JsonValue& root_;
};

// Produces definitions "d0" onward whose subschemas may reference any definition, their own
// included, so reference cycles are common.
class Generator {
 public:
  Generator(unsigned seed, int defs) : rng_(seed), defs_(defs) {}

  std::string schema(int depth) {
    // From depth 2 only picks 0 to 9 remain, none of which nest further, so nesting stops there;
    // shallower levels draw from all 21.
    const int pick = static_cast<int>(rng_() % (depth >= 2 ? 10 : 21));
    switch (pick) {
      case 0: return "true";
      case 1: return "false";
      case 2: return "{}";
      case 3: return R"({"type": "string"})";
      case 4: return R"({"description": "x"})";
      // Three picks give plain references; pick 7 adds an annotation sibling and pick 8 a "type"
      // sibling.
      case 5: case 6: case 9: return R"({"$ref": ")" + ref() + R"("})";
      case 7: return R"({"$ref": ")" + ref() + R"(", "title": "t"})";
      case 8: return R"({"$ref": ")" + ref() + R"(", "type": "object"})";
      case 19: case 20: return R"({"anyOf": )" + list(depth) + "}";
      case 10: return R"({"allOf": )" + list(depth) + "}";
      case 11: return R"({"oneOf": )" + list(depth) + "}";
      case 12: return R"({"items": )" + schema(depth + 1) + "}";
      case 13: return R"({"items": )" + list(depth) + "}";
      case 14: return R"({"properties": {"a": )" + schema(depth + 1) + R"(, "b": )" + schema(depth + 1) + "}}";
      case 15: return R"({"additionalProperties": )" + schema(depth + 1) + R"(, "title": "t"})";
      case 16: return R"({"not": )" + schema(depth + 1) + "}";
      case 17: return R"({"not": false, "items": )" + schema(depth + 1) + "}";
      case 18: return R"({"nullable": true, "x-a": )" + schema(depth + 1) + "}";
      default: return R"({"anyOf": )" + list(depth) + "}";
    }
  }

  std::string document() {
    std::string text = R"({"definitions": {)";
    for (int i = 0; i < defs_; ++i) {
      if (i > 0) text += ", ";
      text += "\"d" + std::to_string(i) + "\": " + schema(0);
    }
    return text + "}}";
  }

 private:
  std::string ref() { return "#/definitions/d" + std::to_string(rng_() % defs_); }

  std::string list(int depth) {
    // One to three elements, so "oneOf" lists are never empty.
    const int n = 1 + static_cast<int>(rng_() % 3);
    std::string text = "[";
    for (int i = 0; i < n; ++i) text += (i > 0 ? ", " : "") + schema(depth + 1);
    return text + "]";
  }

  std::mt19937 rng_;
  int defs_;
};

TEST(TrivialityOracle, ResolvedAnswersMatchTheChainWalk) {
  int positives = 0, checked = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    // Two to five definitions per document.
    Generator gen(seed, 2 + static_cast<int>(seed % 4));
    const JsonValue doc = testing::J(gen.document());
    const JsonObject& defs = doc.find("definitions")->as_object();
    Oracle oracle(doc);
    TrivialityCache shared;
    std::vector<size_t> order(defs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The shared cache meets the definitions in a shuffled order, so the answers it keeps must not
    // depend on which question came first.
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    for (size_t i : order) {
      const JsonValue& target = defs[i].second;
      AddressSet chain;
      // Starting with the target on the chain cuts any route back to it at once;
      // accepts_everything_resolved receives the same chain.
      chain.insert(target);
      const bool expected = oracle.ae(target, chain);
      EXPECT_EQ(accepts_everything_resolved(target, doc, chain), expected) << seed << " " << defs[i].first;
      // reference_target_accepts_everything takes no chain and keeps answers in shared across all
      // definitions of one document.
      EXPECT_EQ(reference_target_accepts_everything(target, doc, shared), expected)
          << seed << " " << defs[i].first;
      AddressSet empty;
      // With an empty chain the target joins only when a reference reaches it, so a cycle runs one
      // more lap before it is cut; both sides must still agree.
      EXPECT_EQ(accepts_everything_resolved(target, doc, empty), oracle.ae(target, empty))
          << seed << " " << defs[i].first;
      positives += expected ? 1 : 0;
      ++checked;
    }
  }
  // The generator must produce both answers in fair numbers for the comparison to mean much.
  EXPECT_GT(positives, checked / 10);
  EXPECT_LT(positives, checked * 9 / 10);
}

// Three definitions on one cycle: asked about "t", the answer for "u" is false only because
// "t" itself is on the chain; that answer must not be kept for the question about "w".
TEST(TrivialityOracle, AnswersInsideACycleAreNotKept) {
  // t accepts everything through its true branch; asked about t first, u and w are reached with t
  // on the chain and come out false there.
  const JsonValue doc = testing::J(R"({"definitions": {
      "t": {"anyOf": [{"$ref": "#/definitions/u"}, true, {"$ref": "#/definitions/w"}]},
      "u": {"anyOf": [{"$ref": "#/definitions/t"}]},
      "w": {"anyOf": [{"$ref": "#/definitions/u"}]}}})");
  TrivialityCache shared;
  EXPECT_TRUE(reference_target_accepts_everything(*pointer_get(doc, "/definitions/t"), doc, shared));
  // The route w, u, t reaches the true branch of t, so w is true; a kept false for u would make it
  // false.
  EXPECT_TRUE(reference_target_accepts_everything(*pointer_get(doc, "/definitions/w"), doc, shared));
  // u is true the same way, through t.
  EXPECT_TRUE(reference_target_accepts_everything(*pointer_get(doc, "/definitions/u"), doc, shared));
}

}  // namespace
}  // namespace vo
