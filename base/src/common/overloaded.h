#pragma once

namespace vorix {

// One visitor from several lambdas, for std::visit over the error variants.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// clang 14 (the fuzzing build) deduces no aggregate's template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace vorix
