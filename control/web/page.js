// The control as a page sees it: window.Qelmor with the control's method
// names (each call answers a promise of its result) and its property names
// (reading one answers a promise; Qelmor.set(name, value) writes one and
// answers a promise). A failed call rejects with an Error whose `code` is
// the control's status. Calls reach the control in the order they are made.
(() => {
  if (window.Qelmor) return;
  const methods = [
    "Initialize", "Sign", "Verify", "Encrypt", "Decrypt", "CertParse", "InitializeGM",
    "GetAllCSPInfo", "Digest", "GetLastErrorInfo", "GetCertVersion", "GetSerialNumber",
    "GetSignatureAlgorithm", "GetIssuer", "GetSubject", "GetNotBefore", "GetNotAfter",
    "GetKeyUsage", "GetCert", "GetCertEx", "GetSubjectEx", "GetIssuerEx", "SetPasswd",
    "ClearPasswd", "GetCertInfo", "VerifyCert", "SignEnvelope", "VerifySignEnvelope",
    "EncryptFile", "DecryptFile", "GetExtensionInfo", "CertParsePfx", "GetCertInfoPfx",
    "GetUKeyList", "SelectUKey", "GetSKFUkeyList", "GetCertFromUKey", "IsLogIn",
    "GetCertInfoEx", "SetDevEvent", "AboutBox",
  ];
  const properties = [
    "SignedData", "EncryptedData", "ErrorCode", "DecryptedData", "AllCSP", "DigestData",
    "SignProData", "AllUKeyList", "DevName", "DevPWD",
  ];
  const pending = new Map();
  let next = 1;

  window.addEventListener("message", (event) => {
    const m = event.data;
    if (event.source !== window || !m || m.qelmorAnswer !== true) return;
    const waiter = pending.get(m.id);
    if (!waiter) return;
    pending.delete(m.id);
    if (typeof m.error === "string") {
      const e = new Error(m.error);
      e.code = m.code || 0;
      waiter.reject(e);
    } else {
      waiter.resolve(m.result === undefined ? null : m.result);
    }
  });

  function call(op, name, args, value) {
    return new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      window.postMessage({ qelmorCall: true, id, op, name, args, value }, "*");
    });
  }

  const control = {};
  for (const name of methods) {
    control[name] = (...args) => call("invoke", name, args);
  }
  for (const name of properties) {
    Object.defineProperty(control, name, {
      get: () => call("get", name),
      set: (value) => { call("put", name, undefined, value).catch(() => {}); },
      enumerable: true,
    });
  }
  control.set = (name, value) => call("put", name, undefined, value);
  Object.freeze(control);
  Object.defineProperty(window, "Qelmor", { value: control, enumerable: false });
})();
