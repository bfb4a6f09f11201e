#include "showcase/support/stand_in_quarn.hpp"

#include <stdexcept>

#include "common/time_text.hpp"
#include "platform/folders.hpp"
#include "tools/registry.hpp"

namespace brassmoor::testing {

namespace fs = std::filesystem;

InstalledQuarn install_stand_in_quarn(const App& app, const std::string& version) {
  auto data = resolve_app_data_dir(app);
  if (!data) throw std::runtime_error(data.error());
  InstalledQuarn installed;
  installed.install_dir = *data / "tools" / "quarn" / version;
  installed.executable = installed.install_dir / "bin" / "quarn";
  fs::create_directories(installed.executable.parent_path());
  // Overwriting lets the same version be installed again over an existing copy.
  fs::copy_file(k_stand_in_quarn, installed.executable, fs::copy_options::overwrite_existing);

  auto saved = with_install_registry_lock([&]() -> Status {
    auto registry = load_registry(app);
    if (!registry) return fail(registry.error());
    registry->tools["quarn"] = RegistryRecord{version, "bin/quarn", rfc3339_utc_now()};
    return save_registry(app, *registry);
  });
  if (!saved) throw std::runtime_error("cannot record quarn: " + saved.error());
  return installed;
}

}  // namespace brassmoor::testing
