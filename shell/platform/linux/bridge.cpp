/*
 * Carries command calls from the main web view's pages to native code. Each message is read as a
 * bridge call and looked up in the command table. Inline commands are answered at once on the
 * event thread. Others go to a four-thread pool, and their results are posted back to the event
 * thread, where the kept reply is answered.
 */
#include "platform/linux/bridge.h"

#include <memory>
#include <variant>

#include "app/bridge_call.h"
#include "app/bridge_scripts.h"
#include "app/shell_origin.h"

namespace zelnar {

namespace {

// Worker threads for pool commands (LAN discovery and calls block for seconds).
constexpr int kPoolThreads = 4;

// A kept reply and the script context its answer value is made in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // The references taken here keep the reply and its context alive until a pool job settles them;
  // deleting the copy operations keeps each reference dropped once.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

struct PoolJob {
  std::unique_ptr<PendingReply> pending;
  const Command* command;
  Json args;
  Reply outcome{false, ""};
};

void settle(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& outcome) {
  if (outcome.ok) {
    // The answer travels as JSON text; the page side parses it.
    JSCValue* value = jsc_value_new_string(context, outcome.text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, outcome.text.c_str());
  }
}

gboolean settle_pool_job(gpointer data) {
  // Owns the job again, so the job and its references are freed after settling; G_SOURCE_REMOVE
  // makes this source run once.
  std::unique_ptr<PoolJob> job(static_cast<PoolJob*>(data));
  settle(job->pending->reply, job->pending->context, job->outcome);
  return G_SOURCE_REMOVE;
}

void run_pool_job(gpointer data, gpointer) {
  auto* job = static_cast<PoolJob*>(data);
  job->outcome = CommandTable::run(*job->command, job->args);
  // From a worker thread this queues settle_pool_job on the default main context, which is the
  // event thread.
  g_main_context_invoke(nullptr, settle_pool_job, job);
}

struct BridgeState {
  const CommandTable* table;
  GThreadPool* pool;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto* state = static_cast<const BridgeState*>(user_data);
  char* text = jsc_value_to_json(message, 0);
  auto read = read_bridge_call(text ? text : "", kShellOrigin);
  g_free(text);
  JSCContext* context = jsc_value_get_context(message);

  if (const auto* refusal = std::get_if<BridgeRefusal>(&read)) {
    webkit_script_message_reply_return_error_message(reply, refusal->text.c_str());
    return TRUE;
  }
  auto& call = std::get<BridgeCall>(read);
  const Command* command = state->table->find(call.name);
  // Unknown and inline commands are answered before returning; pool commands keep the reply for
  // later.
  if (!command) {
    settle(reply, context, Reply{false, CommandTable::not_found_text(call.name)});
  } else if (command->runs == Runs::kInline) {
    settle(reply, context, CommandTable::run(*command, call.args));
  } else {
    // The job holds its own reply reference and the moved arguments until settle_pool_job frees
    // it.
    auto* job =
        new PoolJob{std::make_unique<PendingReply>(reply, context), command, std::move(call.args)};
    g_thread_pool_push(state->pool, job, nullptr);
  }
  // TRUE marks the message as handled, also when the reply comes later.
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  // With a world name the script runs in that isolated world, otherwise in the page's own world;
  // both inject into the top frame at document start.
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, const CommandTable& table) {
  // Lives as long as the process: the window and its manager are never destroyed.
  auto* state = new BridgeState{
      &table, g_thread_pool_new(run_pool_job, nullptr, kPoolThreads, FALSE, nullptr)};
  add_script(manager, kRelayScript, kBridgeWorld);
  add_script(manager, kPageBridgeScript, nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), state);
  // The handler is registered after the signal is connected, so the first message already reaches
  // on_message; messages come from the bridge world.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
}

}  // namespace zelnar
