// The prepared schema value a CompiledSchema carries: held from the start, or made from a
// recipe the first time something reads it, so that a load keeps only what it needs to make
// the values (the fragments, the document) and not every schema's hydrated closure.
#pragma once

#include <atomic>      // std::atomic
#include <functional>  // std::function
#include <memory>      // std::shared_ptr
#include <mutex>       // std::once_flag, std::call_once
#include <optional>    // std::optional
#include <utility>     // std::move

#include "json/value.h"

namespace vo {

class PreparedJson {
 public:
  // Must give the same value every time it runs and never fail: it repeats a preparation
  // that already succeeded once.
  using Recipe = std::function<JsonValue()>;

  PreparedJson() : PreparedJson(JsonValue()) {}
  explicit PreparedJson(JsonValue value) : state_(std::make_shared<State>()) {
    state_->value.emplace(std::move(value));
    state_->made.store(true, std::memory_order_relaxed);
  }
  static PreparedJson deferred(Recipe recipe) {
    PreparedJson out;
    out.state_ = std::make_shared<State>();
    out.state_->recipe = std::move(recipe);
    return out;
  }

  // Made on the first call and kept for every later one (and for every copy).
  const JsonValue& value() const {
    State& state = *state_;
    if (!state.made.load(std::memory_order_acquire)) {
      std::call_once(state.once, [&state] {
        state.value.emplace(state.recipe());
        state.made.store(true, std::memory_order_release);
      });
    }
    return *state.value;
  }
  const JsonValue& operator*() const { return value(); }
  const JsonValue* operator->() const { return &value(); }

  // For a reader that passes once over every schema (a report): the kept value when it is
  // made, else one made for this reader alone and released with the pointer.
  std::shared_ptr<const JsonValue> lend() const {
    if (state_->made.load(std::memory_order_acquire)) {
      return std::shared_ptr<const JsonValue>(state_, &*state_->value);
    }
    return std::make_shared<const JsonValue>(state_->recipe());
  }

  bool is_made() const { return state_->made.load(std::memory_order_acquire); }

  // The same value object: copies of one PreparedJson, not equal contents.
  bool operator==(const PreparedJson& other) const { return state_ == other.state_; }

 private:
  struct State {
    std::once_flag once;
    std::atomic<bool> made{false};
    std::optional<JsonValue> value;
    Recipe recipe;  // never changed once set, so a lend can run it beside a first value()
  };
  std::shared_ptr<State> state_;
};

}  // namespace vo
