// The extension's service worker: one native-messaging host for all pages
// (so the controls of the pages share what the controls of one browser
// process share), one control per page. The origin sent to the host is the
// one the browser reports for the page, never what the page claims.
const HOST = "orva.qelmor";
let host = null;
let nextId = 1;
const waiting = new Map();  // host message id -> answer callback
const opened = new Set();   // page ids with a control in the host

function hostPort() {
  if (host) return host;
  host = chrome.runtime.connectNative(HOST);
  host.onMessage.addListener((answer) => {
    const reply = waiting.get(answer.id);
    if (!reply) return;
    waiting.delete(answer.id);
    reply(answer);
  });
  host.onDisconnect.addListener(() => {
    const why = (chrome.runtime.lastError && chrome.runtime.lastError.message) || "the control host ended";
    host = null;
    opened.clear();
    for (const reply of waiting.values()) reply({ error: why, code: 0 });
    waiting.clear();
  });
  return host;
}

function send(message, reply) {
  const id = nextId++;
  waiting.set(id, reply);
  try {
    hostPort().postMessage({ ...message, id });
  } catch (e) {
    // Too large for the browser to pass on: the call fails now
    // rather than waiting for an answer that cannot come.
    waiting.delete(id);
    reply({ error: "the call did not reach the control: " + e.message, code: 0 });
  }
}

chrome.runtime.onConnect.addListener((port) => {
  if (port.name !== "qelmor-page" || !port.sender) return;
  const page = crypto.randomUUID();
  let origin = port.sender.origin;
  if (!origin && port.sender.url) origin = new URL(port.sender.url).origin;
  origin = origin || "null";

  port.onMessage.addListener((m) => {
    if (!["invoke", "get", "put"].includes(m.op)) return;
    const answer = (a) => {
      try {
        port.postMessage({ id: m.id, result: a.result, error: a.error, code: a.code });
      } catch (e) {
        // The page went away while its call ran.
      }
    };
    const call = () => send({ page, origin, op: m.op, name: m.name, args: m.args, value: m.value }, answer);
    if (opened.has(page)) {
      call();
      return;
    }
    send({ page, origin, op: "open" }, (a) => {
      if (typeof a.error === "string") {
        answer(a);
        return;
      }
      opened.add(page);
      call();
    });
  });
  port.onDisconnect.addListener(() => {
    if (opened.delete(page) && host) send({ page, origin, op: "close" }, () => {});
  });
});
