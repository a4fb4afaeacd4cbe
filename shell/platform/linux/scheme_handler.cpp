/*
 * Answers requests on the shell's URI scheme from the embedded assets. register_shell_scheme hands
 * WebKit a heap SchemeState that holds the deployment script, and WebKit passes that state to
 * serve on each request. serve rejects any host but kShellHost and lets resolve_asset map the path
 * through a lookup: kDeploymentScriptPath is answered from the state, and every other path from
 * web_assets(). The request then ends with a 200 response or a not-found error.
 */
#include "platform/linux/scheme_handler.h"

#include <string_view>

#include "app/asset_routes.h"
#include "app/embedded_files.h"
#include "app/shell_origin.h"

namespace zelnar {

namespace {

// The string is served without a copy as the body of the deployment script path, so it must
// outlive every response that points into it.
struct SchemeState {
  std::string deployment_script;
};

// The error is freed here once it has been handed to the request.
void finish_not_found(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* state = static_cast<const SchemeState*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A URI that does not parse leaves parsed null, so our_host is false and the request ends as not
  // found.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  const bool our_host = parsed && g_strcmp0(g_uri_get_host(parsed), kShellHost) == 0;
  // The path is copied into a std::string before the unref, because the host and path strings
  // belong to the GUri.
  const std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!our_host) return finish_not_found(request, "unknown host");

  // The script path is checked first, so it is served from the state even if the embedded table
  // also has that path.
  const AssetLookup lookup = [state](std::string_view p) -> std::optional<std::string_view> {
    if (p == kDeploymentScriptPath) return std::string_view(state->deployment_script);
    return web_assets().find(p);
  };
  // An empty answer ends the request as not found, with the text "no embedded pages".
  const auto answer = resolve_asset(path, lookup);
  if (!answer) return finish_not_found(request, "no embedded pages");

  // The bytes are static (embedded table, or the state that lives as long as the context).
  GInputStream* stream =
      g_memory_input_stream_new_from_data(answer->body.data(), answer->body.size(), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  // The type is also a header, so that scripts reading a fetch answer see it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped once the request has been finished.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_shell_scheme(WebKitWebContext* context, std::string deployment_script) {
  auto* state = new SchemeState{std::move(deployment_script)};
  // The lambda is the destroy callback WebKit gets for `state`; it deletes the SchemeState when
  // the registration ends.
  webkit_web_context_register_uri_scheme(context, kShellScheme, serve, state, [](gpointer data) {
    delete static_cast<SchemeState*>(data);
  });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure lets its pages be treated like those of a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kShellScheme);
}

}  // namespace zelnar
