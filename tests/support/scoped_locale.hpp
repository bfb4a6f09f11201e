#pragma once
// The process locale set as GTK sets it at start (setlocale(LC_ALL, ...)), for one test, and
// the one before it back afterwards.
#include <clocale>
#include <string>

namespace brassmoor::testing {

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    m_before = before ? before : "C";
    m_made = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // False where the system has no such locale: the test then skips, saying which.
  bool made() const { return m_made; }

 private:
  std::string m_before;
  bool m_made = false;
};

}  // namespace brassmoor::testing

// Sets the locale for the rest of the test, or skips it with the locale's name.
#define BRASSMOOR_IN_LOCALE(name)                          \
  ::brassmoor::testing::ScopedLocale scoped_locale_(name); \
  if (!scoped_locale_.made())                              \
  GTEST_SKIP() << "the locale " << (name) << " cannot be made on this system (./dev installs locales-all)"
