#pragma once
// The stand-in scene tool's two ways to run: headless export or a desktop stay.
#include <string>
#include <vector>

namespace quarn {

// --headless: export the model named in the script and render the shot. Returns the exit code.
int run_headless(const std::vector<std::string>& args);

// Anything else: note the launch in quarn-launches.log and stay up for a while.
int run_desktop(const std::vector<std::string>& args);

}  // namespace quarn
