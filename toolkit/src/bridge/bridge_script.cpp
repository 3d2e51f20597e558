// The page side of the bridge: the script interface defined before any page script runs.
#include <cstddef>
#include <string>
#include <string_view>

#include "toolkit/bridge.hpp"

namespace toolkit {

namespace {

// @NAME@, @BASE@ and @DRAG@ are replaced by JSON string literals, @SEND@ by the transport's
// send(url, type, body, done) function (below). The script holds on to the
// built-ins it needs (fetch, JSON, encodeURIComponent) as they are before page scripts run,
// defines nothing when the interface already exists, and throws nothing while it defines it.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var root = typeof window !== 'undefined' ? window : typeof globalThis !== 'undefined' ? globalThis : null;
  var NAME = @NAME@;
  var BASE = @BASE@;
  var DRAG = @DRAG@;
  try {
    if (!root || Object.prototype.hasOwnProperty.call(root, NAME)) return;
  } catch (e) {
    return;
  }
  var nativeFetch = typeof root.fetch === 'function' ? root.fetch : null;
  var PromiseCtor = typeof Promise === 'function' ? Promise : null;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var Buffer = typeof ArrayBuffer === 'function' ? ArrayBuffer : null;

  function isBytes(value) {
    return Buffer !== null && (value instanceof Buffer || Buffer.isView(value));
  }

  function decodeAnswer(text) {
    try {
      return parse(text);
    } catch (e) {
      return text;
    }
  }

@SEND@
  function invoke(command, args) {
    if (PromiseCtor === null) throw new Error('IPC calls need Promise');
    return new PromiseCtor(function (resolve, reject) {
      var url, type, body;
      try {
        url = BASE + encode(String(command));
        if (isBytes(args)) {
          type = 'application/octet-stream';
          body = args;
        } else {
          type = 'application/json';
          body = stringify(args === undefined ? {} : args);
        }
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      send(url, type, body, function (ok, text) {
        (ok ? resolve : reject)(decodeAnswer(text));
      });
    });
  }

  var freeze = typeof Object.freeze === 'function' ? Object.freeze : function (o) { return o; };
  var api = freeze({
    invoke: invoke,
    window: freeze({
      startDrag: function () { return invoke(DRAG, {}); }
    }),
    // The opener's interface comes with the bridge's; the policy refuses each of its commands.
    opener: freeze({
      openUrl: function (url, openWith) { return invoke('opener:open_url', { url: url, with: openWith }); },
      openPath: function (path, openWith) { return invoke('opener:open_path', { path: path, with: openWith }); },
      revealItem: function (path) { return invoke('opener:reveal_item', { path: path }); }
    })
  });
  try {
    Object.defineProperty(root, NAME, { value: api, writable: false, enumerable: false, configurable: false });
  } catch (e) {
    // Already defined by someone else: leave it alone.
  }
})();
)JS";

// Transport over the ipc scheme: one POST per call, the answer's status says reply or rejection.
constexpr std::string_view kFetchSend = R"JS(
  // Posts one call and hands done(ok, text) the answer's status and JSON text.
  function send(url, type, body, done) {
    if (nativeFetch !== null) {
      nativeFetch.call(root, url, { method: 'POST', headers: { 'Content-Type': type }, body: body })
        .then(function (response) {
          return response.text().then(function (text) { done(response.ok, text); });
        })
        .then(null, function (error) { done(false, stringify(String(error))); });
      return;
    }
    done(false, stringify('no transport for IPC calls'));
  }
)JS";

// Transport over the web view's message channel (chrome.webview): the call goes out as one
// message {kind: "toolkit-bridge-call", id, doc, path, type, body} (body: the JSON text, or
// the bytes as an array of numbers); the host posts back {kind: "toolkit-bridge-reply", id,
// doc, ok, body}. The channel's functions are taken before page scripts run.
// The host's replies go to whatever document the web view shows when they are posted, and ids
// start at 1 in every document: `doc`, a token this document's instance of the script draws
// for itself, binds each reply to the document that called, and a reply for another is dropped.
constexpr std::string_view kWebMessageSend = R"JS(
  var channel = root.chrome && root.chrome.webview ? root.chrome.webview : null;
  var postToHost = channel !== null && typeof channel.postMessage === 'function' ? channel.postMessage : null;
  var pending = Object.create(null);
  var nextId = 1;
  var doc = (function () {
    try {
      var random = root.crypto && typeof root.crypto.getRandomValues === 'function' ? root.crypto : null;
      if (random !== null && typeof Uint32Array === 'function') {
        return Array.prototype.join.call(random.getRandomValues(new Uint32Array(4)), '-');
      }
    } catch (e) {
      // fall through to the weaker token
    }
    return String(Math.random()).slice(2) + '-' + String(Math.random()).slice(2) + '-' + String(Date.now());
  })();
  var Bytes = typeof Uint8Array === 'function' ? Uint8Array : null;
  var slice = Array.prototype.slice;
  if (channel !== null && typeof channel.addEventListener === 'function') {
    channel.addEventListener('message', function (event) {
      var reply = event ? event.data : null;
      if (!reply || typeof reply !== 'object' || reply.kind !== 'toolkit-bridge-reply' || reply.doc !== doc) return;
      var done = pending[reply.id];
      if (typeof done !== 'function') return;
      delete pending[reply.id];
      done(reply.ok === true, String(reply.body));
    });
  }

  function byteArray(body) {
    var view = Buffer !== null && Buffer.isView(body) ? new Bytes(body.buffer, body.byteOffset, body.byteLength) : new Bytes(body);
    return slice.call(view);
  }

  function send(url, type, body, done) {
    if (postToHost === null || Bytes === null) {
      done(false, stringify('no transport for IPC calls'));
      return;
    }
    var id = nextId++;
    pending[id] = done;
    try {
      postToHost.call(channel, {
        kind: 'toolkit-bridge-call', id: id, doc: doc, path: url, type: type,
        body: typeof body === 'string' ? body : byteArray(body)
      });
    } catch (error) {
      delete pending[id];
      done(false, stringify(String(error)));
    }
  }
)JS";

// Replaces each "@KEY@" placeholder in one pass, so inserted text is never rescanned.
std::string substitute(std::string_view text, std::string_view name, std::string_view base, std::string_view drag,
                       std::string_view send) {
  std::string out;
  while (!text.empty()) {
    const std::size_t at = text.find('@');
    out += text.substr(0, at);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at);
    if (text.starts_with("@NAME@")) {
      out += name;
    } else if (text.starts_with("@BASE@")) {
      out += base;
    } else if (text.starts_with("@DRAG@")) {
      out += drag;
    } else if (text.starts_with("@SEND@")) {
      out += send;
    } else {
      out += '@';
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(6);
  }
  return out;
}

std::string js_string(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_init_script(std::string_view global_name, std::string_view ipc_scheme) {
  return substitute(kScript, js_string(global_name), js_string(std::string(ipc_scheme) + "://localhost/"),
                    js_string(kStartDragCommand), kFetchSend);
}

std::string bridge_init_script_web_message(std::string_view global_name) {
  return substitute(kScript, js_string(global_name), js_string("/"), js_string(kStartDragCommand),
                    kWebMessageSend);
}

}  // namespace toolkit
