#pragma once
// Display servers of a test's own, to open windows on a screen of a chosen size or to take the
// display away under a running program: an Xvfb, and weston's headless Wayland compositor.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace brassmoor::testing {

class DisplayServer {
 public:
  ~DisplayServer();
  DisplayServer(const DisplayServer&) = delete;
  DisplayServer& operator=(const DisplayServer&) = delete;
  DisplayServer(DisplayServer&& other) noexcept;

  // An Xvfb with one screen of `width`×`height`; nullopt (and `why`) when it cannot start.
  static std::optional<DisplayServer> xvfb(int width, int height, std::string& why);
  // weston's headless compositor with one output of `width`×`height` logical pixels at
  // `scale`, listening in $XDG_RUNTIME_DIR; nullopt (and `why`) when it cannot start.
  static std::optional<DisplayServer> weston(int width, int height, int scale, std::string& why);

  // The display's name as the client's variable holds it (":12", "brassmoor-test-…").
  const std::string& name() const { return m_name; }
  // What a client needs in its environment to open its windows here (and not on another display).
  void point_at(std::map<std::string, std::string>& env) const;
  // Ends the server the way a session's end does (SIGTERM), and waits for it.
  void stop();

 private:
  enum class Kind { x11, wayland };
  DisplayServer(Kind kind, pid_t pid, std::string name) : m_kind(kind), m_pid(pid), m_name(std::move(name)) {}

  Kind m_kind;
  pid_t m_pid = -1;
  std::string m_name;
};

}  // namespace brassmoor::testing
