// Placeholder until image preview lands.
#include "stores/image_preview.hpp"
namespace brassmoor {
Result<std::string> file_image_src(std::string_view, std::string_view) { return fail("not built"); }
}  // namespace brassmoor
