// Placeholder until showcase transfer lands.
#include "showcase/transfer.hpp"
namespace brassmoor {
Result<std::string> download_showcase_file(const App&, const std::string&, const std::string&,
                                           std::optional<std::uint64_t>) {
  return fail("not built");
}
Status upload_file(const std::string&, const std::string&, const std::string&, ProgressChannel&) {
  return fail("not built");
}
}  // namespace brassmoor
