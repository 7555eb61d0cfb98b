// Which schemas of a load map against the shared definitions, decided once per definition.
#include "openapi/schema/shared_maps.h"

#include <string>       // std::string
#include <string_view>  // std::string_view

#include "json/pointer.h"  // pointer_get
#include "openapi/schema/compile.h"  // components_schemas
#include "text/percent.h"  // percent_decode_utf8

namespace vo {

namespace {

constexpr std::string_view kWholePrefix = "#/components/schemas/";

// Calls `on_ref` with every object holding a text "$ref" in the tree of `root`: every
// object and array, as hydration walks it.
template <class OnRef>
void for_each_ref(const JsonValue& root, OnRef&& on_ref) {
  std::vector<const JsonValue*> stack{&root};
  while (!stack.empty()) {
    const JsonValue* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (const JsonValue& e : v->as_array()) stack.push_back(&e);
      continue;
    }
    if (!v->is_object()) continue;
    if (const JsonValue* ref = v->find("$ref"); ref != nullptr && ref->is_string()) on_ref(*ref);
    for (const auto& [k, sub] : v->as_object()) {
      if (sub.is_array() || sub.is_object()) stack.push_back(&sub);
    }
  }
}

}  // namespace

SharedSchemaMaps::SharedSchemaMaps(const JsonValue& document,
                                   std::shared_ptr<const JsonValue> definitions)
    : document_(document), definitions_(std::move(definitions)), property_names_(*definitions_) {
  const JsonValue* schemas = components_schemas(document);
  // Cleaning a hydrated copy reads its "schemas" object as a schema too, and what it does
  // there with a definition named "properties" depends on which definitions were copied.
  if (schemas == nullptr || schemas->find("properties") != nullptr) {
    return;
  }
  usable_ = true;
  std::vector<const JsonValue*> in_order;
  for (const auto& [name, value] : schemas->as_object()) {
    named_.emplace(value.identity(), static_cast<uint32_t>(in_order.size()));
    in_order.push_back(&value);
  }
  const size_t n = in_order.size();
  // A definition fits when each of its references names a whole definition that fits.
  std::vector<std::vector<uint32_t>> readers(n);
  std::vector<uint32_t> unfit;
  fit_.assign(n, true);
  for (size_t i = 0; i < n; ++i) {
    bool own_fit = true;
    for_each_ref(*in_order[i], [&](const JsonValue& ref) {
      const int target = definition_of(ref);
      if (target < 0) {
        own_fit = false;
      } else {
        readers[static_cast<size_t>(target)].push_back(static_cast<uint32_t>(i));
      }
    });
    if (!own_fit) {
      fit_[i] = false;
      unfit.push_back(static_cast<uint32_t>(i));
    }
  }
  while (!unfit.empty()) {
    const uint32_t i = unfit.back();
    unfit.pop_back();
    for (uint32_t r : readers[i]) {
      if (fit_[r]) {
        fit_[r] = false;
        unfit.push_back(r);
      }
    }
  }
}

SharedSchemaMaps::SharedSchemaMaps(const SharedSchemaMaps& analysed,
                                   std::shared_ptr<const JsonValue> definitions)
    : document_(analysed.document_),
      definitions_(std::move(definitions)),
      named_(analysed.named_),
      fit_(analysed.fit_),
      usable_(analysed.usable_),
      property_names_(*definitions_) {}

SharedSchemaMaps::~SharedSchemaMaps() = default;

int SharedSchemaMaps::definition_of(const JsonValue& ref) const {
  const std::string& text = ref.as_string();
  if (text.size() <= kWholePrefix.size() || text.compare(0, kWholePrefix.size(), kWholePrefix) != 0) {
    return -1;
  }
  auto decoded = percent_decode_utf8(std::string_view(text).substr(1));
  if (!decoded) return -1;
  const std::string& pointer = *decoded;
  const size_t name_start = kWholePrefix.size() - 1;
  if (pointer.size() <= name_start || pointer.compare(0, name_start, kWholePrefix.substr(1)) != 0 ||
      pointer.find('/', name_start) != std::string::npos) {
    return -1;
  }
  const JsonValue* target = pointer_get(document_, pointer);
  if (target == nullptr) return -1;
  auto it = named_.find(target->identity());
  return it == named_.end() ? -1 : static_cast<int>(it->second);
}

bool SharedSchemaMaps::takes(const JsonValue& fragment, bool& holds_ref) const {
  holds_ref = false;
  if (!usable_) return false;
  bool fits = true;
  for_each_ref(fragment, [&](const JsonValue& ref) {
    holds_ref = true;
    if (!fits) return;
    const int target = definition_of(ref);
    if (target < 0 || !fit_[static_cast<size_t>(target)]) fits = false;
  });
  return fits;
}

SharedDefinitionWalks& SharedSchemaMaps::walks(SchemaDraft draft) {
  // Only drafts below kDrafts reach here: the load's compile contexts have the same bound.
  const size_t i = static_cast<size_t>(draft) < kDrafts ? static_cast<size_t>(draft) : 0;
  if (!walks_[i]) walks_[i] = std::make_unique<SharedDefinitionWalks>(definitions_, draft);
  return *walks_[i];
}

}  // namespace vo
