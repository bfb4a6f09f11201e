#include "platform/session_bus.hpp"

#include <gio/gio.h>

#include "common/glib_handle.hpp"

namespace brassmoor {

struct SessionBusHold::Slot {
  GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>(g_cancellable_new());
  // GLib keeps the shared connection only while someone holds it; a new one would exit on
  // close again.
  GObjectPtr<GDBusConnection> bus;
};

namespace {

void on_bus_got(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<SessionBusHold::Slot>> weak(static_cast<std::weak_ptr<SessionBusHold::Slot>*>(data));
  GErrorSlot error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  if (auto slot = weak->lock()) slot->bus = std::move(bus);
}

}  // namespace

SessionBusHold::SessionBusHold() : m_slot(std::make_shared<Slot>()) {
  g_bus_get(G_BUS_TYPE_SESSION, m_slot->cancellable.get(), on_bus_got, new std::weak_ptr<Slot>(m_slot));
}

SessionBusHold::~SessionBusHold() { g_cancellable_cancel(m_slot->cancellable.get()); }

}  // namespace brassmoor
