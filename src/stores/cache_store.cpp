// Placeholder until the stores land.
#include "stores/cache_store.hpp"
namespace brassmoor {
Result<std::optional<std::string>> cache_get(const App&, std::string_view) { return fail("not built"); }
Status cache_set(const App&, std::string_view, std::string_view) { return fail("not built"); }
Status cache_delete(const App&, std::string_view) { return fail("not built"); }
}  // namespace brassmoor
