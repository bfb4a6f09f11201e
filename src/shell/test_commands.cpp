/*
 * Dispatches the test-only commands by name from a fixed table. Each handler either answers at
 * once on the calling thread or hands the reply to a task on env.tasks and answers from a worker.
 * channel_burst checks its arguments before any task starts, so bad input is rejected before the
 * hook returns.
 */
#include "shell/test_commands.hpp"

#include <gtk/gtk.h>

#include <array>
#include <charconv>
#include <vector>

#include "ipc/command_entry.hpp"
#include "ipc/ipc_args.hpp"
#include "shell/page_link.hpp"

namespace brassmoor::shell {

namespace {

// Accepts only a string made of k_channel_prefix followed by decimal digits and nothing else: the
// prefix plus "12" gives 12, while the prefix plus "12x", a bare prefix or an overflowing number
// gives none.
std::optional<std::uint64_t> channel_number(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(k_channel_prefix)) return std::nullopt;
  text.remove_prefix(k_channel_prefix.size());
  std::uint64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// A fixed scramble: pairs swapped, and the second half sent before the first.
std::vector<std::uint64_t> scrambled(std::uint64_t count) {
  std::vector<std::uint64_t> order;
  // The upper half is emitted first, then the lower half, each as swapped pairs. For count 5: the
  // half from 2 to 5 gives 3, 2, 4, then the half from 0 to 2 gives 1, 0, so the order is 3, 2, 4,
  // 1, 0.
  for (std::uint64_t half : {count / 2, std::uint64_t{0}}) {
    std::uint64_t end = half == 0 ? count / 2 : count;
    for (std::uint64_t i = half; i < end; i += 2) {
      if (i + 1 < end) order.push_back(i + 1);
      order.push_back(i);
    }
  }
  return order;
}

bool channel_burst(TestCommandEnv& env, IpcCall& call) {
  const Json& args = call.args;
  // A missing, negative or non-integer count becomes 0, which the range check below rejects.
  auto count = args.contains("count") && args["count"].is_number_unsigned() ? args["count"].get<std::uint64_t>() : 0;
  auto channel = args.contains("onMessage") ? channel_number(args["onMessage"]) : std::nullopt;
  auto channels = std::dynamic_pointer_cast<PageChannels>(call.channels);
  if (!channel || count == 0 || count > 10000 || !channels) {
    call.reply->reject("__test_channel_burst needs {count: 1..10000, onMessage: Channel}");
    return true;
  }
  // The task holds its own copies of the channel handle and the reply, since it runs after this
  // call has returned. Sequence number count, with no message, goes out before any indexed
  // message.
  env.tasks.spawn([channels = std::move(channels), reply = call.reply, id = *channel, count] {
    channels->post(id, count, nullptr);
    for (std::uint64_t seq : scrambled(count)) {
      Json message{{"index", seq}};
      channels->post(id, seq, &message);
    }
    reply->resolve(nullptr);
  });
  return true;
}

bool window_info(TestCommandEnv& env, IpcCall& call) {
  GtkWindow* window = env.env.window;
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkPixbuf* icon = gtk_window_get_icon(window);
  GList* toplevels = gtk_window_list_toplevels();
  int visible_toplevels = 0;
  // The list owns only its links, so freeing it below leaves the windows untouched.
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++visible_toplevels;
  }
  g_list_free(toplevels);
  call.reply->resolve(Json{
      {"label", std::string(env.window_label)},
      {"title", gtk_window_get_title(window) != nullptr ? gtk_window_get_title(window) : ""},
      {"width", width},
      {"height", height},
      {"resizable", gtk_window_get_resizable(window) == TRUE},
      {"decorated", gtk_window_get_decorated(window) == TRUE},
      {"iconWidth", icon != nullptr ? gdk_pixbuf_get_width(icon) : 0},
      {"iconHeight", icon != nullptr ? gdk_pixbuf_get_height(icon) : 0},
      {"iconHasAlpha", icon != nullptr && gdk_pixbuf_get_has_alpha(icon) == TRUE},
      {"visibleWindows", visible_toplevels},
      {"uri", webkit_web_view_get_uri(env.env.web_view) != nullptr ? webkit_web_view_get_uri(env.env.web_view) : ""},
  });
  return true;
}

bool task_thread(TestCommandEnv& env, IpcCall& call) {
  // The thread handling the call is captured here, before the spawn, so the worker has something
  // to compare its own thread against.
  GThread* main_thread = g_thread_self();
  env.tasks.spawn([reply = call.reply, main_thread] {
    reply->resolve(Json{{"onMainThread", g_thread_self() == main_thread}});
  });
  return true;
}

// These reach past the arguments to the page's channels and threads, so each takes the whole call.
struct TestCommand {
  std::string_view name;
  bool (*run)(TestCommandEnv&, IpcCall&);
};

constexpr std::array k_test_commands{
    TestCommand{"__test_channel_burst", channel_burst},
    TestCommand{"__test_window_info", window_info},
    TestCommand{"__test_task_thread", task_thread},
};

}  // namespace

CommandHook make_test_commands(TestCommandEnv env) {
  return [env](IpcCall& call) mutable {
    // Names not in the table give false; every handler here returns true.
    const TestCommand* command = find_command(k_test_commands, call.command);
    return command != nullptr && command->run(env, call);
  };
}

}  // namespace brassmoor::shell
