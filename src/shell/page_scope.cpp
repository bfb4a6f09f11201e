/*
 * Keeps the current page per thread. Each PageScope saves the previous value and restores it on
 * exit, so scopes nest.
 */
#include "shell/page_scope.hpp"

namespace brassmoor::shell {

namespace {
thread_local std::uint64_t t_current_page = 0;
}

std::uint64_t current_page() { return t_current_page; }

PageScope::PageScope(std::uint64_t page) : m_previous(t_current_page) { t_current_page = page; }

PageScope::~PageScope() { t_current_page = m_previous; }

}  // namespace brassmoor::shell
