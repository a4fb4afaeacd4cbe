#pragma once
// The two user scripts of the bridge.
//
// The page world gets `__SHELL_BRIDGE__.invoke`, which only posts DOM events: page scripts
// (or a frame of another origin) never see a message handler. The relay lives in the shell's
// isolated world of the top frame, where page scripts cannot reach; it forwards each call to
// the native handler together with the document's real origin and posts the answer back.
// Both travel as JSON text, which crosses between script worlds unchanged; the native answer
// is JSON text from the command table, set into the reply without being escaped again.
namespace zelnar {

inline constexpr const char* kBridgeWorld = "zelnar-bridge";
inline constexpr const char* kBridgeHandler = "zelnarBridge";

inline constexpr const char* kPageBridgeScript = R"JS((function () {
  "use strict";
  if (location.origin !== "zelnar://shell.localhost" || "__SHELL_BRIDGE__" in window) return;
  var pending = new Map();
  var nextId = 1;
  document.addEventListener("zelnar-bridge-reply", function (event) {
    var reply = JSON.parse(event.detail);
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var detail = JSON.stringify({ id: id, name: String(name), args: args === undefined ? {} : args });
      document.dispatchEvent(new CustomEvent("zelnar-bridge-call", { detail: detail }));
    });
  }
  Object.defineProperty(window, "__SHELL_BRIDGE__", {
    value: Object.freeze({ invoke: invoke }), enumerable: false, writable: false, configurable: false
  });
})();)JS";

inline constexpr const char* kRelayScript = R"JS((function () {
  "use strict";
  var handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.zelnarBridge;
  if (!handler) return;
  document.addEventListener("zelnar-bridge-call", function (event) {
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    function answer(reply) {
      reply.id = call.id;
      document.dispatchEvent(new CustomEvent("zelnar-bridge-reply", { detail: JSON.stringify(reply) }));
    }
    handler.postMessage({ origin: location.origin, name: call.name, args: call.args }).then(
      function (value) {
        // The answer is JSON text already: it goes into the reply as it is, so that a large
        // answer is neither escaped again here nor parsed twice by the page.
        document.dispatchEvent(new CustomEvent("zelnar-bridge-reply", {
          detail: '{"id":' + JSON.stringify(call.id) + ',"ok":true,"value":' + value + "}"
        }));
      },
      function (error) {
        answer({ ok: false, error: error && error.message !== undefined ? error.message : String(error) });
      });
  });
})();)JS";

}  // namespace zelnar
