#include "shell/builder.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "config/build_settings.hpp"
#include "platform/folders.hpp"
#include "platform/secret_service.hpp"
#include "shell/automation.hpp"
#include "shell/display_loss.hpp"
#include "shell/ipc_endpoint.hpp"
#include "shell/main_window.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/origin.hpp"
#include "shell/page_link.hpp"
#include "shell/task_pool.hpp"
#include "shell/web_process_watch.hpp"
#ifdef BRASSMOOR_AUTOMATION
#include "shell/test_commands.hpp"
#endif

namespace brassmoor::shell {

extern const char k_ipc_bridge_js[];  // ipc_bridge.js, embedded at build time

namespace {

constexpr std::string_view k_profile_folder = "webview";

// Everything the running shell holds. Members are freed in reverse order, after the main
// loop: the endpoint first (no call comes in after it), then the pool (it waits for the tasks
// still running, which use what is declared before it), then the rest.
struct Runtime {
  explicit Runtime(config::AppContext ctx) : context(std::move(ctx)) {}

  config::AppContext context;
  std::unique_ptr<TaskPool> tasks;
  std::shared_ptr<PageLink> link = std::make_shared<PageLink>();
  SecretKeyring secrets;
  std::unique_ptr<CommandHost> host;
  std::vector<std::unique_ptr<Service>> services;
  std::unique_ptr<ServiceEnv> env;
  std::unique_ptr<DispatchRoutes> routes;
  NavigationGuard guard;
  AutomationTarget automation;
  MainWindow window;
  WebProcessWatch web_process;
  InvokeHandler invoke_handler = nullptr;
  std::unique_ptr<IpcConnection> endpoint;

  // No call comes in after this, and the services let go of what their tasks wait on.
  void stop_taking_calls() {
    if (stopped) return;
    stopped = true;
    endpoint.reset();
    for (auto& service : services) service->detach();
  }
  bool stopped = false;

  ~Runtime() {
    stop_taking_calls();
    tasks.reset();
  }
};

// How long a closed window waits for tasks still running (an install, a transfer, the scene
// tool) before the process ends without them.
constexpr std::chrono::seconds k_exit_grace{2};

OriginPolicy origin_policy(const config::AppContext& context) {
  OriginPolicy policy;
  if constexpr (config::k_dev_server_build) {
    const auto& dev = context.config.build.dev_url;
    policy.dev_server = Origin{dev.scheme, dev.host, dev.port};
  }
  return policy;
}

std::vector<std::string> bridge_allow_list() {
  std::vector<std::string> patterns{std::string(k_app_scheme) + "://" + std::string(k_app_host) + "/*"};
  // WebKit's patterns carry no port; the dispatcher checks the dev server's port itself.
  if constexpr (config::k_dev_server_build) patterns.push_back("http://localhost/*");
  return patterns;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A committed load is a new document: what was meant for the old one is dropped.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageLink*>(data)->next_page();
}

// The web view's profile under the per-user folders. Without them the window still opens: the
// commands that need a folder each fail with their own text.
std::optional<ProfileFolders> web_profile(const App& app) {
  auto data_dir = resolve_app_data_dir(app);
  auto cache_dir = resolve_app_cache_dir(app);
  if (!data_dir || !cache_dir) {
    std::fprintf(stderr, "%s; the web view keeps its data in memory for this run\n",
                 (!data_dir ? data_dir.error() : cache_dir.error()).c_str());
    return std::nullopt;
  }
  return ProfileFolders{*data_dir / k_profile_folder, *cache_dir / k_profile_folder};
}

void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// GTK with the application's identity. The window's class and the program name are the
// application identifier, so desktops match the window to studio.brassmoor.launcher.desktop
// (its StartupWMClass) and its icon. GTK sets the class from the capitalised program name
// while it starts: it is set again after.
Status start_gtk(const config::Identity& identity) {
  g_set_prgname(identity.identifier.c_str());
  g_set_application_name(identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK: cannot open the display");
  gdk_set_program_class(identity.identifier.c_str());
  report_display_loss(gdk_display_get_default());
  return ok();
}

// The task pool, the host the backend's commands run with, and the services in order.
Status start_backend(Runtime& rt, const App& app, const std::vector<ServiceMaker>& service_makers) {
  TRY(tasks, TaskPool::create());
  rt.tasks = std::move(tasks);
  rt.host = std::make_unique<CommandHost>(CommandHost{app, *rt.tasks, rt.secrets});
  for (const auto& make : service_makers) {
    for (auto& service : make(rt.context)) rt.services.push_back(std::move(service));
  }
  return ok();
}

// The window and its web view, hidden; what the page is sent goes through the page link.
Status open_window(Runtime& rt, const config::WindowConfig& window_config, const App& app) {
  auto window = create_main_window(window_config, rt.context.default_window_icon,
                                   WebViewSetup{
                                       .profile = web_profile(app),
                                       .assets = &rt.context.assets,
                                       .bridge_script = k_ipc_bridge_js,
                                       .bridge_allow_list = bridge_allow_list(),
                                       .automation = config::k_automation_build ? Automation::allowed : Automation::off,
                                   });
  TRY(main_window, std::move(window));
  rt.window = main_window;
  rt.link->attach([view = rt.window.view](const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  return ok();
}

// Where the page's calls go (the permission table, the services, the backend's commands),
// and the endpoint that takes them from the web view.
void take_calls(Runtime& rt, const config::WindowConfig& window_config, const OriginPolicy& origins) {
  rt.env = std::make_unique<ServiceEnv>(ServiceEnv{*rt.tasks, GTK_WINDOW(rt.window.window), rt.window.view});
  Runtime* runtime = &rt;
  rt.routes = std::make_unique<DispatchRoutes>(DispatchRoutes{
      .window_label = window_config.label,
      .permissions = rt.context.permissions,
      .services = rt.services,
      .env = *rt.env,
      .test_commands = {},
      .backend =
          [runtime](IpcCall call) {
            return runtime->invoke_handler != nullptr && runtime->invoke_handler(*runtime->host, std::move(call));
          },
  });
#ifdef BRASSMOOR_AUTOMATION
  rt.routes->test_commands = make_test_commands(TestCommandEnv{*rt.tasks, *rt.env, window_config.label});
#endif
  rt.endpoint =
      std::make_unique<IpcConnection>(rt.window.content, IpcEndpoint{rt.window.view, rt.link, rt.routes.get(), origins});
}

// The window's own handlers: navigation kept to our origins, a new document per commit, and
// the main loop's end with the window.
void connect_window(Runtime& rt, const OriginPolicy& origins) {
  rt.guard = NavigationGuard{rt.services, origins};
  guard_navigation(rt.window.view, rt.guard);
  g_signal_connect(rt.window.view, "load-changed", G_CALLBACK(on_load_changed), rt.link.get());
  g_signal_connect(rt.window.view, "close", G_CALLBACK(on_view_close), rt.window.window);
  g_signal_connect(rt.window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if constexpr (config::k_automation_build) {
    rt.automation = AutomationTarget{rt.window.view, &rt.context.package};
    accept_automation(rt.window.context, rt.automation);
  }
}

// Loads the application page, shows the window and runs the main loop until it closes.
void show_page(Runtime& rt, const config::WindowConfig& window_config) {
  const std::string start =
      config::k_dev_server_build ? rt.context.config.build.dev_url.text : app_page_uri(window_config.url);
  rt.web_process =
      WebProcessWatch{.window = rt.window.window, .view = rt.window.view, .link = rt.link.get(), .start_uri = start};
  watch_web_process(rt.web_process);
  webkit_web_view_load_uri(rt.window.view, start.c_str());
  gtk_widget_show_all(rt.window.window);
  gtk_window_present(GTK_WINDOW(rt.window.window));
  gtk_main();
}

// After the window: no call comes in, and the tasks still running get a short grace. A
// windowless process must not live on for minutes: the tasks that outlast it keep the runtime
// (they use it) until the process ends; what they write survives a stop.
void finish(std::unique_ptr<Runtime> runtime) {
  runtime->stop_taking_calls();
  if (!runtime->tasks->wait_until_idle(k_exit_grace)) (void)runtime.release();
}

}  // namespace

Builder& Builder::services(ServiceMaker make) {
  m_service_makers.push_back(std::move(make));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  m_invoke_handler = handler;
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  m_setup = std::move(step);
  return *this;
}

Status Builder::run(config::AppContext context) {
  TRY_OK(start_gtk(context.config.identity));
  if (context.config.windows.empty()) return fail("the configuration lists no window");

  auto runtime = std::make_unique<Runtime>(std::move(context));
  Runtime& rt = *runtime;
  // The keyring's session opens while GTK and WebKit start their processes, so the page's
  // first secret call (the stored token, at every start) finds it open. Nothing waits for it.
  rt.secrets.warm_up();
  const config::WindowConfig& window_config = rt.context.config.windows.front();
  rt.invoke_handler = m_invoke_handler;
  const App app{};
  const OriginPolicy origins = origin_policy(rt.context);

  TRY_OK(start_backend(rt, app, m_service_makers));
  TRY_OK(open_window(rt, window_config, app));
  take_calls(rt, window_config, origins);
  connect_window(rt, origins);
  // Services see the window before the page loads (the opener takes over link clicks).
  for (auto& service : rt.services) service->attach(*rt.env);
  if (m_setup) {
    Status setup = m_setup();
    if (!setup) return fail("setup failed: " + std::move(setup).error());
  }
  show_page(rt, window_config);
  finish(std::move(runtime));
  return ok();
}

}  // namespace brassmoor::shell
