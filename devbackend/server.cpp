#include "devbackend/server.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

#include "common/json_nesting.h"
#include "common/utf8_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/messages.h"
#include "devbackend/auth.h"
#include "devbackend/chat_socket.h"
#include "devbackend/crypto.h"
#include "devbackend/idempotency.h"
#include "devbackend/membership.h"
#include "devbackend/schema.h"
#include "devbackend/web_files.h"

namespace zelnar::backend {

namespace {

constexpr const char* kApiPrefix = "/api/v1";
// The simulated actors' routes (--simulate) sit beside the contract, not inside it.
constexpr const char* kDevPrefix = "/__dev/";

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The path the router knows a request by: under "/api/v1" the rest of it, and a "/__dev/"
// path as it is. A "/__dev/" path is never reached through "/api/v1".
std::optional<std::string> routed_path(const std::string& path) {
  if (starts_with(path, kDevPrefix)) return path;
  if (!starts_with(path, kApiPrefix)) return std::nullopt;
  std::string relative = path.substr(std::char_traits<char>::length(kApiPrefix));
  if (starts_with(relative, kDevPrefix)) return std::nullopt;
  return relative;
}

// JSON bodies are small (the largest a page sends is a sale or an invoice); only an upload
// carries a file: up to 10 MB and its multipart frame.
constexpr uint64_t kMaxJsonBodyBytes = 2 * 1024 * 1024;
constexpr uint64_t kMaxUploadBodyBytes = 12 * 1024 * 1024;

constexpr size_t kWorkerThreads = 48;
constexpr size_t kKeepAliveRequests = 1000;

bool is_multipart(const httplib::Request& req) {
  return req.get_header_value("Content-Type").rfind("multipart/form-data", 0) == 0;
}

uint64_t body_cap(const httplib::Request& req) {
  return is_multipart(req) ? kMaxUploadBodyBytes : kMaxJsonBodyBytes;
}

bool announces_body(const httplib::Request& req) {
  return req.get_header_value<uint64_t>("Content-Length") > 0 ||
         req.has_header("Transfer-Encoding");
}

// Every answer is JSON text; a stored text that is not UTF-8 is written with U+FFFD rather
// than ending the answer in an exception.
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The JSON body of a write, refused with 400 when it is not JSON or nests too deep to be
// handled safely; counted before the parser recurses into it.
Json parse_body(const std::string& text) {
  if (text.empty()) return Json::object();
  if (!json_nesting_within_limit(text)) throw ApiError(400, "Body nests too deeply");
  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "Body must be JSON");
  return body;
}

// The library compresses every text answer with brotli at its slowest setting whenever the
// client accepts it: 60 to 150 ms for one of the pages' scripts, 4 s for a pharmacy's sales
// list. Over loopback that is only delay, so answers go out as they are: the library leaves a
// content provider of known length alone. Error answers keep a plain body, which the error
// handler looks for; they are short.
void send_content(httplib::Response& res, std::string body, const std::string& type) {
  if (res.status >= 400 || body.empty()) return res.set_content(std::move(body), type);
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(
      shared->size(), type,
      [shared](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(shared->data() + offset, length);
      });
}

void write_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  if (status == 204) return;
  send_content(res, json_text(body), "application/json");
}

void write_error(httplib::Response& res, int status, const std::string& detail) {
  write_json(res, status, {{"detail", detail}});
}

// "inline" keeps a file shown where it is opened; the name is what it is saved under. The
// plain form carries printable ASCII only (the rest becomes "_"), the starred form the name
// itself, percent-encoded, so no byte of a stored name can end or add a header.
std::string content_disposition(const std::string& filename) {
  static const char* kHex = "0123456789ABCDEF";
  std::string plain;
  std::string encoded;
  for (unsigned char c : filename) {
    const bool printable = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    plain += printable ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return "inline; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void write_answer(httplib::Response& res, ApiResponse answer) {
  if (!answer.is_bytes()) return write_json(res, answer.status, answer.body);
  res.status = answer.status;
  if (!answer.filename.empty()) {
    res.set_header("Content-Disposition", content_disposition(answer.filename));
  }
  send_content(res, std::move(answer.bytes), answer.content_type);
}

// The parts of a multipart upload: a part with a file name or a media type is a file, any
// other a plain field.
void read_upload(const httplib::Request& req, Context& ctx) {
  for (const auto& [field, part] : req.files) {
    if (part.filename.empty() && part.content_type.empty()) {
      ctx.form.emplace(field, part.content);
    } else {
      ctx.files.emplace(field, UploadedFile{part.filename, part.content_type, part.content});
    }
  }
}

// What an upload sent, for its idempotency fingerprint: every part of the form, a file by its
// name, media type and the hash of its bytes (a plain field as a part without either).
Json upload_fingerprint_body(const Context& ctx) {
  Json parts = Json::object();
  for (const auto& [field, file] : ctx.files) {
    parts[field] = {{"file_name", file.filename},
                    {"media_type", file.content_type},
                    {"bytes", hash_hex(file.content)}};
  }
  for (const auto& [field, value] : ctx.form) {
    parts[field] = {{"file_name", ""}, {"media_type", ""}, {"bytes", hash_hex(value)}};
  }
  return parts;
}

std::string gate_refusal(const Gate& gate) {
  if (gate.kind == Gate::Kind::kOwner) return "Only the pharmacy owner can do this";
  std::string keys;
  for (const auto& k : gate.permissions) keys += (keys.empty() ? "" : " or ") + k;
  return "Missing permission: " + keys;
}

bool gate_admits(const Gate& gate, const Membership& membership) {
  return gate.kind == Gate::Kind::kOwner ? membership.is_owner
                                         : membership.has_any(gate.permissions);
}

bool is_write(const std::string& method) {
  return method != "GET" && method != "HEAD";
}

// cpp-httplib 0.11 has no after-routing hook, so every handler adds these itself.
void add_cors_headers(const httplib::Request& req, httplib::Response& res) {
  const std::string origin = req.get_header_value("Origin");
  if (origin.empty() || !is_allowed_origin(origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Headers",
                 "Authorization, Content-Type, Idempotency-Key, X-Acting-User-Id");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  res.set_header("Access-Control-Max-Age", "600");
}

template <class F>
httplib::Server::Handler with_cors(F handler) {
  return [handler](const httplib::Request& req, httplib::Response& res) {
    add_cors_headers(req, res);
    handler(req, res);
  };
}

}  // namespace

bool is_allowed_origin(const std::string& origin) {
  static const std::regex loopback(R"(http://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?)");
  return origin == "zelnar://shell.localhost" || std::regex_match(origin, loopback);
}

BackendServer::BackendServer(const Options& options, const std::string& db_path)
    : options_(options), db_(db::Connection::open(db_path)), reads_(db_path) {
  configure_connection(db_);
  for (const Area& area : all_areas()) {
    if (area.register_routes) area.register_routes(router_);
  }
  install_handlers();
}

int BackendServer::bind() {
  port_ = options_.port == 0
              ? http_.bind_to_any_port(options_.host)
              : (http_.bind_to_port(options_.host, options_.port) ? options_.port : -1);
  return port_;
}

bool BackendServer::serve() {
  const bool served = http_.listen_after_bind();
  // The live chat sockets end here, on the serving thread, once the listener has stopped: the
  // signal's thread only stops the listener, so it never joins the hub while the process's exit
  // is already tearing the hub down.
  chat_hub().stop();
  return served;
}

void BackendServer::install_handlers() {
  // Answers go out at once instead of waiting on the peer's delayed acknowledgement.
  http_.set_tcp_nodelay(true);
  // A kept-alive connection holds its worker thread while idle, and a browser keeps six per
  // host: with the library's eight workers a page's files and reads queued for seconds behind
  // idle connections. Enough workers for a few browsers, and connections that last a page's
  // fifty requests instead of five.
  http_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  http_.set_keep_alive_max_count(kKeepAliveRequests);
  http_.set_payload_max_length(kMaxUploadBodyBytes);
  // Refusals that need no body are answered before the library reads one.
  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == kChatSocketPath && req.method == "GET") {
      add_cors_headers(req, res);
      try {
        open_chat_socket(req);
      } catch (const ApiError& e) {
        write_error(res, e.status, e.what());
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    auto refusal = refusal_before_body(req);
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    add_cors_headers(req, res);
    write_error(res, refusal->status, refusal->what());
    // The library keeps the connection, so what the client sends as the refused body is
    // read as its next request: bytes that are not one are refused in turn, and none can do
    // more than the same client could by sending them as a request of its own.
    return httplib::Server::HandlerResponse::Handled;
  });
  http_.set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        auto refusal = refusal_before_body(req);
        if (!refusal) return 100;
        add_cors_headers(req, res);
        write_error(res, refusal->status, refusal->what());
        return refusal->status;
      });
  // A handler's exception is answered plainly; its text stays in the log, never in the answer.
  http_.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          std::cerr << "request failed: " << e.what() << "\n";
        } catch (...) {
          std::cerr << "request failed\n";
        }
        res.headers.clear();
        add_cors_headers(req, res);
        write_error(res, 500, "Internal error");
      });
  http_.Options(
      ".*", with_cors([](const httplib::Request&, httplib::Response& res) { res.status = 204; }));
  auto api = with_cors(
      [this](const httplib::Request& req, httplib::Response& res) { handle_api(req, res); });
  const std::string api_paths = std::string(kApiPrefix) + "/.*";
  http_.Get(api_paths, api);
  http_.Post(api_paths, api);
  http_.Put(api_paths, api);
  http_.Patch(api_paths, api);
  http_.Delete(api_paths, api);
  if (options_.simulate) http_.Post(std::string(kDevPrefix) + ".*", api);
  if (options_.faults) {
    auto faults = with_cors(
        [this](const httplib::Request& req, httplib::Response& res) { handle_faults(req, res); });
    http_.Post("/__faults", faults);
    http_.Delete("/__faults", faults);
  }
  http_.Get(".*", with_cors([this](const httplib::Request& req, httplib::Response& res) {
              handle_page(req, res);
            }));
  http_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    add_cors_headers(req, res);
    write_error(res, res.status, res.status == 404 ? "Not Found" : "Request failed");
  });
}

void BackendServer::stop() {
  http_.stop();
}

void BackendServer::open_chat_socket(const httplib::Request& req) {
  if (!is_websocket_upgrade(req)) throw ApiError(426, "Open this address as a WebSocket");
  const std::string thread_id = req.get_param_value("thread_id");
  {
    ReadPool::Lease lease = reads_.acquire();
    const std::string user_id =
        user_for_bearer(lease.connection(), "Bearer " + req.get_param_value("token"));
    check_thread_member(lease.connection(), thread_id, user_id);
  }
  if (!chat_hub().adopt(req, thread_id)) throw ApiError(500, "The chat socket could not open");
}

void BackendServer::handle_page(const httplib::Request& req, httplib::Response& res) {
  if (options_.web_dir.empty()) return write_error(res, 404, "Not Found");
  if (req.path == "/js/deployment.js") {
    send_content(res, deployment_script(port_), "text/javascript; charset=utf-8");
    return;
  }
  auto file = read_web_file(options_.web_dir, req.path);
  if (!file) return write_error(res, 404, "Not Found");
  // The browser keeps the page's files and asks each time whether they changed: an edited
  // file shows on the next load, an unchanged one costs a short answer with no body.
  const std::string etag = content_etag(file->content);
  res.set_header("ETag", etag);
  res.set_header("Cache-Control", "no-cache");
  if (etag_matches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  send_content(res, std::move(file->content), file->mime_type);
}

void BackendServer::handle_faults(const httplib::Request& req, httplib::Response& res) {
  try {
    if (req.method == "DELETE") {
      faults_.clear();
      res.status = 204;
      return;
    }
    faults_.add(FaultTable::parse(parse_body(req.body)));
    res.status = 204;
  } catch (const ApiError& e) {
    write_error(res, e.status, e.what());
  }
}

std::optional<ApiError> BackendServer::refusal_before_body(const httplib::Request& req) {
  // The decoded path and query become texts of answers and records: UTF-8 only.
  bool readable = is_valid_utf8(req.path);
  for (const auto& [name, value] : req.params) {
    readable = readable && is_valid_utf8(name) && is_valid_utf8(value);
  }
  if (!readable) return ApiError(400, "The address must be UTF-8 text");
  const auto relative = routed_path(req.path);
  if (!relative || !announces_body(req)) return std::nullopt;
  if (req.get_header_value<uint64_t>("Content-Length") > body_cap(req)) {
    return ApiError(413, "The request body is too large");
  }
  // Who sends a body must be signed in before it is read, unless the route is open to all
  // (sign-in and refresh take their credentials in the body).
  const RouteMatch match = router_.match(req.method, *relative);
  if (match.route && match.route->gate.kind == Gate::Kind::kPublic) return std::nullopt;
  try {
    std::lock_guard lock(db_mutex_);
    user_for_bearer(db_, req.get_header_value("Authorization"));
  } catch (const ApiError& e) {
    return e;
  }
  return std::nullopt;
}

void BackendServer::handle_api(const httplib::Request& req, httplib::Response& res) {
  const std::string relative = routed_path(req.path).value_or("");
  std::optional<Fault> fault;
  if (options_.faults) fault = faults_.take(req.method, req.path);
  if (fault && fault->mode == "delay") {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delay_ms));
  }
  if (fault && fault->mode == "status") {
    return write_error(res, fault->status, "Injected failure");
  }
  // A body sent without a length is only known to be too large once it is read.
  if (req.body.size() > body_cap(req)) {
    return write_error(res, 413, "The request body is too large");
  }
  RouteMatch match = router_.match(req.method, relative);
  if (!match.route) {
    return write_error(res, match.path_known ? 405 : 404,
                       match.path_known ? "Method Not Allowed" : "Not Found");
  }
  ApiResponse answer;
  try {
    // Parsed before the database lock is taken: a large body never stalls other requests.
    answer = run_route(req, match, relative, parse_body(req.body));
  } catch (const ApiError& e) {
    answer = {e.status, {{"detail", e.what()}}};
  } catch (const std::exception& e) {
    // The text names tables and internals: it goes to the log, not to the caller.
    std::cerr << req.method << " " << relative << " failed: " << e.what() << "\n";
    answer = {500, {{"detail", "Internal error"}}};
  }
  if (fault && fault->mode == "drop") {
    // The write has committed and its answer is stored; the client gets nothing at all.
    drop_connection(req.local_port, req.remote_port);
    return;
  }
  write_answer(res, std::move(answer));
}

Context BackendServer::gated_context(db::Connection& db, const httplib::Request& req,
                                     const RouteMatch& match, const std::string& relative_path,
                                     Json body) {
  const Route& route = *match.route;
  Context ctx{db, req.method, relative_path, match.params, {}, std::move(body), {}, {}, {}};
  for (const auto& [k, v] : req.params) ctx.query.emplace(k, v);
  ctx.origin = "http://" + (req.has_header("Host") ? req.get_header_value("Host")
                                                    : options_.host + ":" + std::to_string(port_));
  if (is_multipart(req)) read_upload(req, ctx);
  if (route.gate.kind != Gate::Kind::kPublic) {
    ctx.user_id = user_for_bearer(db, req.get_header_value("Authorization"));
  }
  ctx.actor_id = ctx.user_id;
  if (ctx.params.count("id")) {
    if (!pharmacy_exists(db, ctx.pharmacy_id())) throw ApiError(404, "Pharmacy not found");
    ctx.membership = load_membership(db, ctx.pharmacy_id(), ctx.user_id);
    if (!ctx.membership) throw ApiError(403, "You are not a member of this pharmacy");
    if (!gate_admits(route.gate, *ctx.membership)) throw ApiError(403, gate_refusal(route.gate));
    // A write relayed for a staff member counts as theirs, but only the owner may say so. It is then done with that member's rights,
    // not the owner's: the gate and every check inside the route read their membership.
    const std::string acting = req.get_header_value("X-Acting-User-Id");
    if (is_write(req.method) && !acting.empty() && acting != ctx.user_id &&
        ctx.membership->is_owner) {
      // Someone who is not a member has no rights here: falling back to the owner's would
      // let a relayed record name any stranger to be done with the owner's rights.
      auto actor = load_membership(db, ctx.pharmacy_id(), acting);
      if (!actor) throw ApiError(403, "Acting member: not a member of this pharmacy");
      if (!gate_admits(route.gate, *actor)) {
        throw ApiError(403, "Acting member: " + gate_refusal(route.gate));
      }
      ctx.actor_id = acting;
      ctx.membership = std::move(actor);
    }
  }
  return ctx;
}

ApiResponse BackendServer::run_route(const httplib::Request& req, const RouteMatch& match,
                                     const std::string& relative_path, Json body) {
  const Route& route = *match.route;
  if (!is_write(req.method)) {
    // A read runs in one transaction of its own, so all its statements see one state.
    ReadPool::Lease lease = reads_.acquire();
    db::Transaction snapshot(lease.connection());
    Context ctx = gated_context(lease.connection(), req, match, relative_path, std::move(body));
    ApiResponse answer = route.handler(ctx);
    snapshot.commit();
    return answer;
  }
  std::lock_guard lock(db_mutex_);
  Context ctx = gated_context(db_, req, match, relative_path, std::move(body));
  db::Transaction tx(db_);
  const std::string key = req.get_header_value("Idempotency-Key");
  const bool keyed = !key.empty() && !ctx.user_id.empty();
  const std::string fingerprint =
      keyed ? request_fingerprint(req.method, relative_path,
                                  is_multipart(req) ? upload_fingerprint_body(ctx) : ctx.body)
            : std::string();
  if (keyed) {
    if (auto stored = find_stored_answer(db_, ctx.user_id, key, fingerprint)) {
      tx.commit();
      return {stored->status, stored->body.empty() ? Json() : Json::parse(stored->body)};
    }
  }
  ApiResponse answer = route.handler(ctx);
  if (answer.is_bytes()) throw std::logic_error(route.pattern + ": a write answers JSON");
  // Only a performed write is remembered; a refusal changed nothing and may be retried.
  if (keyed && answer.status >= 200 && answer.status < 300) {
    store_answer(db_, ctx.user_id, key, fingerprint,
                 {answer.status, answer.status == 204 ? "" : json_text(answer.body)});
  }
  tx.commit();
  return answer;
}

}  // namespace zelnar::backend
