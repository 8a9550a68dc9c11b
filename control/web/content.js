// Carries the page's calls to the extension and the answers back. The port
// is opened with the first call, so pages that never use the control never
// start the host; a page that goes away closes its control.
(() => {
  let port = null;
  const open = new Set();

  function connect() {
    port = chrome.runtime.connect({ name: "qelmor-page" });
    port.onMessage.addListener((m) => {
      open.delete(m.id);
      window.postMessage({ qelmorAnswer: true, id: m.id, result: m.result, error: m.error, code: m.code }, "*");
    });
    port.onDisconnect.addListener(() => {
      port = null;
      for (const id of open) {
        window.postMessage({ qelmorAnswer: true, id, error: "the control is no longer reachable" }, "*");
      }
      open.clear();
    });
  }

  window.addEventListener("message", (event) => {
    const m = event.data;
    if (event.source !== window || !m || m.qelmorCall !== true) return;
    if (!["invoke", "get", "put"].includes(m.op) || typeof m.name !== "string") return;
    if (!port) connect();
    open.add(m.id);
    try {
      port.postMessage({ id: m.id, op: m.op, name: m.name, args: m.args, value: m.value });
    } catch (e) {
      // A call too large for the browser's messaging gets its answer now.
      open.delete(m.id);
      window.postMessage({ qelmorAnswer: true, id: m.id, error: "the call did not reach the control: " + e.message }, "*");
    }
  });
})();
