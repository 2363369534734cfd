// The page side of the client's page bridge. Every element with a
// data-request attribute sends that text to the client when clicked;
// <body data-load-start> tells the client at once that the page is loading,
// <body data-user-info> then asks it to fetch the user's information.
// The status line (#bridge-status) says what happened, so a page shown
// outside the client says plainly that it has no bridge.
(function () {
  'use strict';

  var kMissing = 'The client bridge is missing: window.cefQuery does not exist here.';

  function status(text, kind) {
    var line = document.getElementById('bridge-status');
    if (!line) return;
    line.textContent = text;
    line.className = 'bridge-status ' + kind;
  }

  function hasBridge() { return typeof window.cefQuery === 'function'; }

  // The client answers only a few requests; the others stay pending, so
  // "sent" is shown before the call and a failure replaces it.
  function send(request) {
    if (!hasBridge()) {
      status(kMissing, 'missing');
      return false;
    }
    status('Sent to the client: ' + request, 'sent');
    window.cefQuery({
      request: request,
      persistent: false,
      onSuccess: function (response) { status('The client answered: ' + response, 'sent'); },
      onFailure: function (code, message) {
        status('The client refused the request (code ' + code + '): ' + message, 'failed');
      }
    });
    return true;
  }

  function wire(element) {
    element.onclick = function () {
      if (element.disabled) return false;
      send(element.getAttribute('data-request'));
      return false;
    };
  }

  function start() {
    var elements = document.querySelectorAll('[data-request]');
    for (var i = 0; i < elements.length; ++i) wire(elements[i]);
    // The scripts run: the line says whether the client is there to answer.
    if (!hasBridge()) status(kMissing, 'missing');
    else status('The client bridge is here; nothing sent yet.', 'ready');
    if (document.body.hasAttribute('data-load-start')) send('{"type":"on_load_start"}');
    if (document.body.hasAttribute('data-user-info')) send('q7_msg_userinfo_update');
  }

  // The client calls this on its platform page when the payment window closed.
  window.jovclient = window.jovclient || {};
  window.jovclient.onPaymentWindowClose = function () { status('The payment window was closed.', 'sent'); };
  window.JovBridge = { send: send, hasBridge: hasBridge };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
