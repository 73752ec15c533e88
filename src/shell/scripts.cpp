/*
 * Builds the page script as one string, with the key spliced between two raw literals as a quoted
 * string. In the page, each request takes a number, parks its resolver under it and posts the
 * message; the reply hook finds the resolver by that number, removes it and resolves.
 */
#include "shell/scripts.h"

#include "base/json.h"

namespace quorvex::shell {
namespace {

std::string script_js_string(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

}  // namespace

// A failed call resolves with null instead of rejecting, so confirm then gives false, as it does
// for Cancel. A second reply with the same id finds no resolver and is ignored.
std::string dialog_script(std::string_view invoke_key) {
    // Replies to these calls come through their own hook, so the page's bridge never sees them.
    return R"JS((function () {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvex;
  if (!handler) return;
  const key = )JS" +
           script_js_string(invoke_key) + R"JS(;
  const pending = new Map();
  let next = 1;
  Object.defineProperty(window, "__quorvexInternalReply", {
    value: function (id, ok, value) {
      const done = pending.get(id);
      if (!done) return;
      pending.delete(id);
      done(ok ? value : null);
    },
    writable: false, configurable: false,
  });
  function ask(payload) {
    return new Promise(function (resolve) {
      const id = next++;
      pending.set(id, resolve);
      handler.postMessage({ id: id, internal: true, cmd: "plugin:dialog|message", key: key, payload: payload });
    });
  }
  window.alert = function (text) { ask({ message: String(text === undefined ? "" : text), kind: "info" }); };
  window.confirm = function (text) {
    return ask({ message: String(text === undefined ? "" : text), kind: "info", buttons: "OkCancel" })
      .then(function (answer) { return answer === "Ok"; });
  };
})();)JS";
}

}  // namespace quorvex::shell
