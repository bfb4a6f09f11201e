#pragma once
// A value or one line of English error text. g++ 12 has no std::expected; the member
// names follow it so that moving to C++23 is an alias change.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace brassmoor {

struct Unexpected {
  std::string text;
};

// Builds the error side: `return fail("invalid args")`.
inline Unexpected fail(std::string text) { return Unexpected{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}                // NOLINT: implicit by design
  Result(Unexpected error) : m_state(std::in_place_index<1>, std::move(error.text)) {}  // NOLINT
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
           !std::is_same_v<std::decay_t<U>, Unexpected> && !std::is_same_v<std::decay_t<U>, T>) Result(U&& value)
      : m_state(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool has_value() const noexcept { return m_state.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& { return std::get<1>(m_state); }
  std::string&& error() && { return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, std::string> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Unexpected error) : m_failed(true), m_error(std::move(error.text)) {}  // NOLINT

  bool has_value() const noexcept { return !m_failed; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {}

  const std::string& error() const& { return m_error; }
  std::string&& error() && { return std::move(m_error); }

 private:
  bool m_failed = false;
  std::string m_error;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace brassmoor

// Forwards a failure to the caller, or goes on with the value:
//   TRY(key, args.text("key"));   // `key` is the std::string from here on
//   TRY_OK(write_file(path));     // a Status, or a Result whose value is not needed
// The caller returns a Result or a Status: the error text goes up unchanged.
#define TRY(name, expr)                                                           \
  auto name##_result = (expr);                                                    \
  if (!name##_result) return ::brassmoor::fail(std::move(name##_result).error()); \
  auto name = std::move(name##_result).value()

#define TRY_OK(expr)                                                                                             \
  do {                                                                                                           \
    if (auto try_ok_result = (expr); !try_ok_result) return ::brassmoor::fail(std::move(try_ok_result).error()); \
  } while (false)
