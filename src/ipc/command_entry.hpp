#pragma once
// The one form every command takes, backend and plugin service alike: a table row with the
// command's exact `name` (looked up without trimming or case folding) and its handler, which
// also says how the command runs, so the two cannot disagree.
#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "ipc/ipc.hpp"
#include "ipc/ipc_args.hpp"

namespace brassmoor {

// at_once: runs and answers on the thread that delivers the call. answers_later: starts there
// and answers from that thread's main loop once its asynchronous work is done. as_task: runs
// on a worker of the task runtime.
enum class Runs { at_once, answers_later, as_task };

// How a command that answers later gives its answer; the first answer counts.
using Answer = std::function<void(Result<Json>)>;

// A handler gets what its table lends it (`Context&...`) and the call's arguments. Arguments
// are taken in table order and the first refusal ends the call, so a handler reads them one
// by one with TRY. One that answers later returns its synchronous part: a failure there is
// the answer, success means `answer` will be called.
template <typename... Context>
class CommandHandler {
 public:
  using Body = Result<Json> (*)(Context&..., ArgReader&);
  using LaterBody = Status (*)(Context&..., ArgReader&, Answer);

  static constexpr CommandHandler at_once(Body body) { return CommandHandler(Runs::at_once, body, nullptr); }
  static constexpr CommandHandler as_task(Body body) { return CommandHandler(Runs::as_task, body, nullptr); }
  static constexpr CommandHandler answers_later(LaterBody later) {
    return CommandHandler(Runs::answers_later, nullptr, later);
  }

  constexpr Runs runs() const { return m_runs; }

  // Runs the handler here and now and answers the call (a later handler answers when done).
  void run(std::string_view name, IpcCall& call, Context&... context) const {
    ArgReader args(name, std::move(call.args), call.channels.get());
    Result<Json> result = fail("");
    try {
      if (m_later != nullptr) {
        // The reply handle takes the first answer only, so a throw after answering changes nothing.
        Status started =
            m_later(context..., args, [reply = call.reply](Result<Json> later) { settle(*reply, std::move(later)); });
        if (started) return;
        result = fail(std::move(started).error());
      } else {
        result = m_body(context..., args);
      }
    } catch (const std::exception& error) {
      // Nothing may escape into the shell's loop or a worker; the call still gets its answer.
      result = fail(std::string("internal error: ") + error.what());
    } catch (...) {
      result = fail(std::string(k_unknown_failure_text));
    }
    settle(*call.reply, std::move(result));
  }

 private:
  constexpr CommandHandler(Runs runs, Body body, LaterBody later) : m_runs(runs), m_body(body), m_later(later) {}

  Runs m_runs;
  Body m_body;
  LaterBody m_later;
};

template <typename... Context>
struct CommandEntry {
  std::string_view name;
  CommandHandler<Context...> handler;
};

// Spelled out for compilers without deduction for aggregates (clang before 17, the fuzz build's).
template <typename... Context>
CommandEntry(std::string_view, CommandHandler<Context...>) -> CommandEntry<Context...>;

// Any table of entries: a constexpr array or a span over one.
template <typename Table>
constexpr auto find_command(const Table& table, std::string_view name) -> decltype(&*std::begin(table)) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Answers `call` by `entry`, here or on a worker of `tasks`. What `context` refers to must
// outlive every task it starts; the whole call moves into the task.
template <typename... Context>
void run_command(const CommandEntry<Context...>& entry, TaskRunner& tasks, IpcCall call, Context&... context) {
  if (entry.handler.runs() != Runs::as_task) return entry.handler.run(entry.name, call, context...);
  tasks.spawn([&entry, &... context = context, call = std::move(call)]() mutable {
    entry.handler.run(entry.name, call, context...);
  });
}

}  // namespace brassmoor
