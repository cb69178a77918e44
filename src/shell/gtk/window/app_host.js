// The page API object every page of the application's origin gets before
// its own scripts run. The native side appends the call with this view's
// bridge token and window label; the token stays inside this closure so that
// frames of other origins cannot speak for the page.
(function (bridgeToken, windowLabel) {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.appHost;
  const listeners = new Map();
  let nextListenerId = 1;

  function invoke(command, args) {
    if (!channel) return Promise.reject(new Error("page bridge unavailable"));
    let sent;
    try {
      // The channel's promise never settles for a message it cannot copy
      // (a function, say), so the copy is made here, where it can fail.
      const message = structuredClone({ token: bridgeToken, command: String(command), args: args === undefined ? {} : args });
      sent = channel.postMessage(message);
    } catch (e) {
      return Promise.reject(new Error("the call cannot be sent: " + e.message));
    }
    return sent.then(
      (reply) => (reply === undefined || reply === null || reply === "" ? undefined : JSON.parse(reply)),
      (error) => { throw error instanceof Error ? error : new Error(String(error)); });
  }

  function windowHandle(label) {
    return Object.freeze({
      label: label,
      setClickThrough: (on) => invoke("window.set_click_through", { label: label, value: on }),
      takeFocus: () => invoke("window.focus", { label: label }),
      setTopmost: (on) => invoke("window.set_topmost", { label: label, value: on }),
      show: () => invoke("window.show", { label: label }),
      hide: () => invoke("window.hide", { label: label }),
      setFullscreen: (on) => invoke("window.set_fullscreen", { label: label, value: on }),
      setPosition: (x, y) => invoke("window.set_position", { label: label, x: x, y: y }),
      setSize: (width, height) => invoke("window.set_size", { label: label, width: width, height: height }),
    });
  }

  const current = windowHandle(windowLabel);

  // Called by the native side for each event this page subscribed to.
  Object.defineProperty(window, "__appHostDeliver", {
    value: function (event, id, payloadJson) {
      const handler = listeners.get(id);
      if (!handler) return;
      let payload;
      try {
        payload = JSON.parse(payloadJson);
      } catch (e) {
        return;
      }
      handler({ event: event, id: id, payload: payload });
    },
    enumerable: false, configurable: false, writable: false,
  });

  const appHost = {
    invoke: invoke,
    window: Object.freeze({
      current: () => current,
      all: () => invoke("window.list", {}).then((labels) => labels.map(windowHandle)),
    }),
    event: Object.freeze({
      subscribe: (event, handler) => {
        if (typeof handler !== "function") return Promise.reject(new TypeError("handler must be a function"));
        // The listener is in place before the shell learns of it: an event
        // the shell sends right after its answer may run before the code
        // waiting for that answer does.
        const id = nextListenerId++;
        listeners.set(id, handler);
        return invoke("event.subscribe", { event: event, id: id }).then(
          () => id,
          (error) => { listeners.delete(id); throw error; });
      },
      unsubscribe: (id) => invoke("event.unsubscribe", { id: id }).then(() => { listeners.delete(id); }),
      sendTo: (label, event, payload) =>
        invoke("event.send_to", { label: label, event: event, payload: JSON.stringify(payload === undefined ? null : payload) }),
    }),
  };
  Object.defineProperty(window, "appHost", { value: appHost, enumerable: true, configurable: false, writable: false });
  return appHost;
})
