#pragma once
// The session bus connection that GLib shares among everything in the process (libsecret,
// GIO's launchers and portals, GTK, WebKit). GLib makes that connection end the whole process
// with SIGTERM when the bus closes it, for instance over a message too large for the bus.
// Holding it with that switched off keeps the process alive; whoever used the connection
// gets an error instead.
#include <memory>

namespace brassmoor {

class SessionBusHold {
 public:
  // Asks for the connection without waiting; nothing happens when there is no session bus.
  SessionBusHold();
  ~SessionBusHold();
  SessionBusHold(const SessionBusHold&) = delete;
  SessionBusHold& operator=(const SessionBusHold&) = delete;

  struct Slot;

 private:
  std::shared_ptr<Slot> m_slot;
};

}  // namespace brassmoor
