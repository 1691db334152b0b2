// Page-side API in the page's own world: calls travel by window.postMessage to the relay, replies come back the
// same way and are accepted only when posted by this same window.
(() => {
  if (window.__ZORVI__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  window.addEventListener('message', (ev) => {
    if (ev.source !== window) return;
    const data = ev.data;
    if (!data || typeof data !== 'object' || !data.__zorviReply) return;
    ev.stopImmediatePropagation();
    const reply = data.__zorviReply;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value === undefined ? null : reply.value);
    else call.reject(reply.error);
  }, true);
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextCall++;
    let text;
    try { text = JSON.stringify(args === undefined || args === null ? {} : args); }
    catch (e) { reject(String(e)); return; }
    pending.set(id, { resolve, reject });
    window.postMessage({ __zorviCall: { id, cmd: String(cmd), args: text } }, '*');
  });
  const unlisten = (event, id) => {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: String(event), handler: id });
  };
  const listen = (event, handler) => {
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      () => () => unlisten(event, id),
      (e) => { listeners.delete(id); throw e; });
  };
  const dispatch = (ids, event, payload) => {
    for (const id of ids) {
      const l = listeners.get(id);
      if (!l || l.event !== event) continue;
      try { l.handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__ZORVI__', {
    value: Object.freeze({ core: Object.freeze({ invoke }),
                           event: Object.freeze({ listen, unlisten, __dispatch: dispatch }) }),
    enumerable: false, configurable: false, writable: false });
})();
