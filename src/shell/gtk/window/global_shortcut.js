// The global shortcut service's page calls. The grant admits none of them:
// only the native side registers shortcuts.
(function (appHost) {
  "use strict";
  appHost.globalShortcut = Object.freeze({
    isRegistered: (shortcut) => appHost.invoke("global_shortcut.is_registered", { shortcut: shortcut }),
    register: (shortcut) => appHost.invoke("global_shortcut.register", { shortcut: shortcut }),
    registerAll: (shortcuts) => appHost.invoke("global_shortcut.register_all", { shortcuts: shortcuts }),
    unregister: (shortcut) => appHost.invoke("global_shortcut.unregister", { shortcut: shortcut }),
    unregisterAll: () => appHost.invoke("global_shortcut.unregister_all", {}),
  });
})
