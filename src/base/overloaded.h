// One visitor out of several lambdas, for std::visit over the tagged unions.
#pragma once

namespace vo {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace vo
