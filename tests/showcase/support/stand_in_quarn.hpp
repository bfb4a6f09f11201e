#pragma once
// Installs the stand-in scene tool into a private home the way an install leaves it:
// the binary under tools/quarn/<version>/bin/quarn and its record in installs.json.
#include <filesystem>
#include <string>

#include "platform/app.hpp"

namespace brassmoor::testing {

inline constexpr const char* k_stand_in_quarn = BRASSMOOR_BINARY_DIR "/testing/quarn/quarn";

struct InstalledQuarn {
  std::filesystem::path install_dir;
  std::filesystem::path executable;
};

// Throws std::runtime_error when the copy or the registry write fails.
InstalledQuarn install_stand_in_quarn(const App& app, const std::string& version = "1.1.0");

}  // namespace brassmoor::testing
