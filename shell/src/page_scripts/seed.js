// Writes the settings seed into localStorage once per launch nonce, only in pages whose origin is trusted. The
// shell calls this function with the nonce, the trusted origins and the seed's JSON text (null: leave the
// store alone); the seed text stays inside the closure, untrusted pages get nothing.
((/** @type {string} */ nonce, /** @type {string[]} */ trusted, /** @type {string | null} */ seedText) => {
  try {
    if (seedText === null || !trusted.includes(window.location.origin)) return;
    const store = window.localStorage;
    if (store.getItem('zorvi.desktop.launch') === nonce) return;
    const seed = JSON.parse(seedText);
    // What the shell would never have stored is not wiped: the store cannot
    // give it back.
    const utf8 = (s) => {
      let n = 0;
      for (let i = 0; i < s.length; i++) {
        const c = s.charCodeAt(i);
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (c >= 0xd800 && c < 0xdc00 && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) { n += 4; i++; }
        else n += 3;
      }
      return n;
    };
    const storable = (key, value) => key === 'zorvi.desktop.launch' ||
      (utf8(key) <= 256 && (value === null || value.length <= 87381 || utf8(value) <= 262144));
    for (let i = store.length - 1; i >= 0; i--) {
      const key = store.key(i);
      if (key !== null && key.startsWith('zorvi.') && storable(key, store.getItem(key))) store.removeItem(key);
    }
    // A setting over the origin's storage quota is skipped; the nonce is
    // still set, or every later load of this launch would wipe again what
    // the page wrote since.
    for (const key of Object.keys(seed)) {
      if (typeof seed[key] !== 'string') continue;
      try { store.setItem(key, seed[key]); } catch {}
    }
    store.setItem('zorvi.desktop.launch', nonce);
  } catch {}
})
