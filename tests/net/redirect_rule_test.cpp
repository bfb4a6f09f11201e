// Where a redirect may send the backend's transfers.
#include "net/redirect_rule.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brassmoor {
namespace {

// Each row runs check_redirect on a source URL, a Location value and a scope, then compares either
// the accepted target or the refusal text with one expected string. A relative location resolves
// against the source path, so "z?q=1" from /x/y gives /x/z?q=1. An uppercase scheme is reported in
// lower case. Under same_origin, a change of port or of scheme counts as another origin.
TEST(RedirectRule, WhereEachKindOfTransferMayGo) {
  using enum RedirectScope;
  struct Case {
    const char* from;
    const char* location;
    RedirectScope scope;
    std::string answer;  // the target, or the refusal
    bool refused;
  };
  const Case cases[] = {
      {"https://a.example/x/y", "/z", same_origin, "https://a.example/z", false},
      {"https://a.example/x/y", "z?q=1", same_origin, "https://a.example/x/z?q=1", false},
      {"https://a.example/x", "https://a.example:443/w", same_origin, "https://a.example:443/w", false},
      {"http://a.example/x", "https://a.example/w", any_origin, "https://a.example/w", false},
      {"https://a.example/x", "https://cdn.example/w", any_origin, "https://cdn.example/w", false},
      {"https://a.example/x", "http://a.example/w", any_origin, "redirect from https to http refused: http://a.example/w",
       true},
      {"https://a.example/x", "HTTP://a.example/w", same_origin,
       "redirect from https to http refused: http://a.example/w", true},
      {"https://a.example/x", "https://b.example/w", same_origin,
       "redirect to another origin refused: https://b.example/w", true},
      {"http://127.0.0.1:8000/x", "http://127.0.0.1:8001/x", same_origin,
       "redirect to another origin refused: http://127.0.0.1:8001/x", true},
      {"http://a.example/x", "https://a.example/x", same_origin,
       "redirect to another origin refused: https://a.example/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    auto checked = check_redirect(c.from, c.location, c.scope);
    // The branch is asserted first, so a row that lands on the wrong side stops before the string
    // comparison and prints whatever text came back.
    ASSERT_EQ(!checked, c.refused) << (checked ? *checked : checked.error());
    EXPECT_EQ(checked ? *checked : checked.error(), c.answer);
  }
}

}  // namespace
}  // namespace brassmoor
