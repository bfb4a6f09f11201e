#pragma once
// The reason phrases of HTTP status codes.
#include <string_view>

namespace brassmoor {

// Canonical reason phrase of an HTTP status ("Not Found"), or "<unknown status code>".
std::string_view http_reason_phrase(unsigned status);

}  // namespace brassmoor
