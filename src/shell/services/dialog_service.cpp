/*
 * Implements the open-file command. read_open_options validates the page's arguments, and
 * show_open_dialog builds and shows a modal native chooser, then returns at once. Later,
 * on_response answers with the chosen path, a list of paths, or null. The Answer travels in a heap
 * OpenRequest that on_response takes back and frees.
 */
#include "shell/services/dialog_service.hpp"

#include <gtk/gtk.h>

#include <array>

#include "common/glib_handle.hpp"
#include "ipc/ipc_args.hpp"

namespace brassmoor::shell {
namespace {

constexpr std::string_view k_open = "open";

// Paths reach the page as text; a name that is not UTF-8 is converted lossily.
std::string path_text(GFile* file) {
  // A file with no local path yields an empty string.
  GCharPtr path(g_file_get_path(file));
  if (!path) return {};
  GCharPtr valid(g_utf8_make_valid(path.get(), -1));
  return valid.get();
}

void free_file_list(GSList* files) { g_slist_free_full(files, g_object_unref); }
using FileList = CHandle<GSList, free_file_list>;

struct OpenRequest {
  Answer answer;
  bool multiple = false;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership of the request allocated in show_open_dialog, so it is freed whichever branch
  // runs.
  std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
  // The reference taken when the dialog was created goes with this answer.
  const GObjectPtr<GtkNativeDialog> owned(dialog);
  // Any response other than accept, such as cancel or closing, answers null. With multiple set, an
  // accept yields an array, even an empty one.
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    const FileList files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog)));
    if (request->multiple) {
      answer = Json::array();
      for (GSList* item = files.get(); item != nullptr; item = item->next) {
        answer.push_back(path_text(G_FILE(item->data)));
      }
    } else if (files) {
      answer = path_text(G_FILE(files->data));
    }
  }
  request->answer(std::move(answer));
}

}  // namespace

// Letters become bracketed case pairs, glob metacharacters get a backslash, and everything else
// passes as is. For example, "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]" and "a*" becomes
// "*.[aA]\*".
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

Result<OpenDialogOptions> read_open_options(const Json& args) {
  ArgReader outer(k_open, args);
  OpenDialogOptions options;
  const Json* given = outer.find("options");
  // The options object is required; its fields are optional, and multiple and directory default to
  // false.
  if (given == nullptr) return outer.missing("options");
  if (!given->is_object()) return outer.wrong_type("options", *given, "an options object");

  ArgReader reader(k_open, *given);
  TRY(multiple, reader.flag("multiple", false));
  TRY(directory, reader.flag("directory", false));
  TRY(title, reader.optional_text("title"));
  TRY(default_path, reader.optional_text("defaultPath"));
  options.multiple = multiple;
  options.directory = directory;
  options.title = std::move(title);
  options.default_path = std::move(default_path);

  const Json* filters = reader.find("filters");
  // Absent or null filters mean no filters. An entry that is not an object, or lacks a name or an
  // array of string extensions, fails the whole call.
  if (filters != nullptr && !filters->is_null()) {
    if (!filters->is_array()) return reader.wrong_type("filters", *filters, "a sequence of filters");
    for (const Json& entry : *filters) {
      if (!entry.is_object()) return reader.wrong_type("filters", entry, "a filter object");
      ArgReader filter_reader(k_open, entry);
      TRY(name, filter_reader.text("name"));
      FileFilter filter{std::move(name), {}};
      const Json* extensions = filter_reader.find("extensions");
      if (extensions == nullptr) return filter_reader.missing("extensions");
      if (!extensions->is_array()) return filter_reader.wrong_type("extensions", *extensions, "a sequence of strings");
      for (const Json& extension : *extensions) {
        if (!extension.is_string()) return filter_reader.wrong_type("extensions", extension, "a string");
        filter.extensions.push_back(extension.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

namespace {

Status show_open_dialog(DialogService&, ServiceEnv& env, ArgReader& args, Answer answer) {
  TRY(options, read_open_options(args.args()));
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A title from the caller wins; otherwise the default text follows the directory flag.
  const char* title = options.title ? options.title->c_str() : (options.directory ? "Open Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, env.window, action, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // The extension "*" is added as a bare wildcard; every other extension goes through
      // extension_pattern.
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (options.default_path) {
    // A default path that is an existing directory opens the chooser there; anything else is set
    // as the file name to preselect.
    if (g_file_test(options.default_path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Ownership of the request passes to on_response, which also drops the dialog's creation
  // reference.
  auto* request = new OpenRequest{std::move(answer), options.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return ok();
}

}  // namespace

std::span<const ServiceCommand<DialogService>> DialogService::commands() {
  using Handler = CommandHandler<DialogService, ServiceEnv>;
  // The handler returns before the user chooses, so it is registered with answers_later; the
  // answer comes from on_response.
  static constexpr std::array table{ServiceCommand<DialogService>{k_open, Handler::answers_later(show_open_dialog)}};
  return table;
}

}  // namespace brassmoor::shell
