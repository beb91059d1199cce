#pragma once

namespace mervane_lib {

// A visitor made of lambdas, one per alternative of a variant.
template <class... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace mervane_lib
