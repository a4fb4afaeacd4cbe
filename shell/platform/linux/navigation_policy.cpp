#include "platform/linux/navigation_policy.h"

#include <string>

#include "app/shell_origin.h"
#include "platform/external_links.h"

namespace zelnar::platform {

namespace {

enum class Target { kShell, kInert, kWeb, kHandedOut, kRefused };

// kInert: documents frames create for themselves (about:blank, data:, blob:).
// kWeb: http(s) pages; a frame may show them, the main window never does.
// kHandedOut: addresses only another program can open (mail, phone).
Target classify(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  if (!parsed) return Target::kRefused;
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  Target target = Target::kRefused;
  if (scheme == kShellScheme) {
    target = g_strcmp0(host, kShellHost) == 0 ? Target::kShell : Target::kRefused;
  } else if (scheme == "about" || scheme == "data" || scheme == "blob") {
    target = Target::kInert;
  } else if (scheme == "http" || scheme == "https") {
    target = Target::kWeb;
  } else if (scheme == "mailto" || scheme == "tel" || scheme == "sms") {
    target = Target::kHandedOut;
  }
  g_uri_unref(parsed);
  return target;
}

const char* request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

void hand_out(WebKitPolicyDecision* decision, const char* uri) {
  webkit_policy_decision_ignore(decision);
  open_externally(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Frames of any page load here too, so http(s) is judged once its response shows
      // whether it is the main document.
      const char* uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const Target target = classify(uri);
      if (target == Target::kHandedOut) return hand_out(decision, uri), TRUE;
      if (target == Target::kRefused) return webkit_policy_decision_ignore(decision), TRUE;
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // The shell never opens a second window.
      const char* uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const Target target = classify(uri);
      if (target == Target::kWeb || target == Target::kHandedOut)
        return hand_out(decision, uri), TRUE;
      return webkit_policy_decision_ignore(decision), TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (classify(uri) == Target::kWeb) return hand_out(decision, uri), TRUE;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// A load stopped by the decisions above is not an error to show in the window.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  return g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

}  // namespace

void keep_navigation_inside(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace zelnar::platform
