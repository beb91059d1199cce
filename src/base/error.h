/*
 * Defines the error type and the Result wrapper that fallible calls here return. An Error keeps a
 * chain of messages; each context call puts a new phrase at the front, so to_string prints the
 * widest context first, as in "open store: disk full". Result<T> holds either a value or an Error
 * in a variant. Result<void>, named Status, holds only an optional Error.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mervane_lib {

// A failure as a chain of messages, outermost context first. Printed joined by ": ".
class Error {
public:
  // Every Error starts with one message and its chain only grows, so outermost() and innermost()
  // always have an element to return.
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error in an outer context phrase.
  Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  Error context(std::string outer) const& {
    // The lvalue overload works on a copy, leaving the original error unchanged.
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
  }

  const std::vector<std::string>& chain() const { return chain_; }
  const std::string& outermost() const { return chain_.front(); }
  const std::string& innermost() const { return chain_.back(); }

  std::string to_string() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
      if (i) out += ": ";
      out += chain_[i];
    }
    return out;
  }

  bool operator==(const Error&) const = default;

private:
  std::vector<std::string> chain_;
};

// The value of a fallible operation: either a T or an Error.
template <typename T>
class [[nodiscard]] Result {
public:
  // Both constructors are implicit, so a function returning Result<T> can return a T or an Error
  // directly.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when a Result that holds an error is asked for its
  // value.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // The rvalue forms move the value out, which leaves this Result holding a moved-from T.
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  // Adds an outer context phrase to a failure; a success passes through.
  Result context(std::string outer) && {
    // A success comes back unchanged; only a failure gains the outer phrase.
    if (ok()) return std::move(*this);
    return std::move(*this).error().context(std::move(outer));
  }

private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
  // A default-constructed Status means success, because no error is stored.
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(*error_).context(std::move(outer));
  }

private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace mervane_lib
