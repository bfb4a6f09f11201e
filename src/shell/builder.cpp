#include "shell/builder.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>

#include "config/build_settings.hpp"
#include "platform/folders.hpp"
#include "platform/secret_service.hpp"
#include "shell/automation.hpp"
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
  // The window's class and the program name are the application identifier, so desktops
  // match the window to studio.brassmoor.launcher.desktop (its StartupWMClass) and its icon.
  // GTK sets the class from the capitalised program name while it starts: set it again after.
  g_set_prgname(context.config.identity.identifier.c_str());
  g_set_application_name(context.config.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialize GTK: cannot open the display");
  gdk_set_program_class(context.config.identity.identifier.c_str());
  if (context.config.windows.empty()) return fail("the configuration lists no window");

  auto runtime = std::make_unique<Runtime>(std::move(context));
  Runtime* rt = runtime.get();
  const config::WindowConfig& window_config = rt->context.config.windows.front();
  rt->invoke_handler = m_invoke_handler;

  const App app{};

  TRY(tasks, TaskPool::create());
  rt->tasks = std::move(tasks);
  rt->host = std::make_unique<CommandHost>(CommandHost{app, *rt->tasks, rt->secrets});

  for (const auto& make : m_service_makers) {
    for (auto& service : make(rt->context)) rt->services.push_back(std::move(service));
  }

  const OriginPolicy origins = origin_policy(rt->context);
  auto window = create_main_window(window_config, rt->context.default_window_icon,
                                   WebViewSetup{
                                       .profile = web_profile(app),
                                       .assets = &rt->context.assets,
                                       .bridge_script = k_ipc_bridge_js,
                                       .bridge_allow_list = bridge_allow_list(),
                                       .automation = config::k_automation_build ? Automation::allowed : Automation::off,
                                   });
  TRY(main_window, std::move(window));
  rt->window = main_window;
  rt->link->attach([view = rt->window.view](const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });

  rt->env = std::make_unique<ServiceEnv>(ServiceEnv{*rt->tasks, GTK_WINDOW(rt->window.window), rt->window.view});
  rt->routes = std::make_unique<DispatchRoutes>(DispatchRoutes{
      .window_label = window_config.label,
      .permissions = rt->context.permissions,
      .services = rt->services,
      .env = *rt->env,
      .test_commands = {},
      .backend =
          [rt](IpcCall call) { return rt->invoke_handler != nullptr && rt->invoke_handler(*rt->host, std::move(call)); },
  });
#ifdef BRASSMOOR_AUTOMATION
  rt->routes->test_commands = make_test_commands(TestCommandEnv{*rt->tasks, *rt->env, window_config.label});
#endif

  rt->endpoint = std::make_unique<IpcConnection>(rt->window.content,
                                                 IpcEndpoint{rt->window.view, rt->link, rt->routes.get(), origins});
  rt->guard = NavigationGuard{rt->services, origins};
  guard_navigation(rt->window.view, rt->guard);
  g_signal_connect(rt->window.view, "load-changed", G_CALLBACK(on_load_changed), rt->link.get());
  g_signal_connect(rt->window.view, "close", G_CALLBACK(on_view_close), rt->window.window);
  g_signal_connect(rt->window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if constexpr (config::k_automation_build) {
    rt->automation = AutomationTarget{rt->window.view, &rt->context.package};
    accept_automation(rt->window.context, rt->automation);
  }

  // Services see the window before the page loads (the opener takes over link clicks).
  for (auto& service : rt->services) service->attach(*rt->env);

  if (m_setup) {
    Status setup = m_setup();
    if (!setup) return fail("setup failed: " + std::move(setup).error());
  }

  const std::string start =
      config::k_dev_server_build ? rt->context.config.build.dev_url.text : app_page_uri(window_config.url);
  rt->web_process =
      WebProcessWatch{.window = rt->window.window, .view = rt->window.view, .link = rt->link.get(), .start_uri = start};
  watch_web_process(rt->web_process);
  webkit_web_view_load_uri(rt->window.view, start.c_str());
  gtk_widget_show_all(rt->window.window);
  gtk_window_present(GTK_WINDOW(rt->window.window));
  gtk_main();
  rt->stop_taking_calls();
  if (!rt->tasks->wait_until_idle(k_exit_grace)) {
    // A windowless process must not live on for minutes. The tasks still running use the
    // runtime, so it stays for them until the process ends; what they write survives a stop.
    (void)runtime.release();
  }
  return ok();
}

}  // namespace brassmoor::shell
