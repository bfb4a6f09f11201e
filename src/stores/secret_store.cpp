// Placeholder until the stores land.
#include "stores/secret_store.hpp"
namespace brassmoor {
Result<std::optional<std::string>> secret_get(std::string_view) { return fail("not built"); }
Status secret_set(std::string_view, std::string_view) { return fail("not built"); }
Status secret_delete(std::string_view) { return fail("not built"); }
}  // namespace brassmoor
