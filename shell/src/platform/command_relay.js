// Relay in an isolated world of the top frame only: the page cannot reach the message handler or change what
// `location` says here. The shell calls this function with the largest arguments text it accepts and the error
// answered for anything larger.
((/** @type {number} */ maxArgs, /** @type {string} */ tooLarge) => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.zorviInvoke;
  if (!handler || window !== window.top) return;
  // Native answers are {v: JSON value}, or {s: source, n: size} for bytes
  // that are pulled in base64 pieces: the reply channel carries only JSON.
  const decode = (/** @type {string} */ text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  const unwrap = async (answer) => {
    if (!answer || typeof answer.s !== 'string') return answer ? answer.v : null;
    const whole = new Uint8Array(answer.n);
    let offset = 0;
    do {
      const pulled = /** @type {{ b: string }} */ (await handler.postMessage({ pull: answer.s, offset }));
      const piece = decode(pulled.b);
      if (piece.length === 0 && offset < answer.n) throw new Error('the answer ended early');
      whole.set(piece, offset);
      offset += piece.length;
    } while (offset < answer.n);
    return whole.buffer;
  };
  window.addEventListener('message', (ev) => {
    if (ev.source !== window) return;
    const data = ev.data;
    if (!data || typeof data !== 'object' || !data.__zorviCall) return;
    ev.stopImmediatePropagation();
    const call = data.__zorviCall;
    const id = call.id;
    const reply = (r) => {
      r.id = id;
      window.postMessage({ __zorviReply: r }, '*', r.value instanceof ArrayBuffer ? [r.value] : []);
    };
    const cmd = String(call.cmd);
    const url = String(location.href);
    const args = String(call.args);
    // Refused here, before the bytes cross to the shell's process.
    if (args.length > maxArgs || cmd.length > 256 || url.length > 65536) {
      reply({ ok: false, error: tooLarge });
      return;
    }
    // The shell reads the command and the caller before it reads the arguments.
    handler.postMessage({ cmd, url, args }).then(unwrap).then(
      (value) => reply({ ok: true, value }),
      (err) => reply({ ok: false, error: err && err.message !== undefined ? String(err.message) : String(err) }));
  }, true);
})
