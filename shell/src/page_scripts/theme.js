// Top frame: the glass class, the transparency variable and the window theme, kept in step with the page.
(() => {
  let lastTheme = null;
  const invoke = (cmd, args) => {
    try {
      const api = window.__ZORVI__;
      if (api && api.core && typeof api.core.invoke === 'function') api.core.invoke(cmd, args).catch(() => {});
    } catch {}
  };
  const read = (key) => {
    try { return window.localStorage.getItem(key); } catch { return null; }
  };
  // Each write below happens only on a difference, so the observer that it
  // wakes finds nothing more to do.
  const sync = () => {
    const root = document.documentElement;
    if (!root) return;
    const glass = read('zorvi.windowGlass') === 'on';
    if (root.classList.contains('zorvi-glass') !== glass) root.classList.toggle('zorvi-glass', glass);
    const percent = read('zorvi.glassTransparency');
    const value = typeof percent === 'string' && /^[0-9]+$/.test(percent) ? percent + '%' : '';
    if (root.style.getPropertyValue('--glass-transparency') !== value) {
      if (value) root.style.setProperty('--glass-transparency', value);
      else root.style.removeProperty('--glass-transparency');
    }
    // A page that follows the system hands the window back to the system:
    // a theme set earlier would otherwise decide what the system prefers.
    const follows = root.getAttribute('data-theme-follows') === 'system';
    const mode = follows ? 'system' : root.getAttribute('data-theme');
    if ((follows || mode === 'dark' || mode === 'light') && mode !== lastTheme) {
      lastTheme = mode;
      invoke('plugin:window|set_theme', { value: follows ? null : mode });
    }
  };
  const watch = (root) => {
    new MutationObserver(sync).observe(root, { attributes: true, attributeFilter: ['class', 'data-theme', 'data-theme-follows', 'style'] });
    sync();
  };
  if (document.documentElement) {
    watch(document.documentElement);
  } else {
    const waiting = new MutationObserver(() => {
      if (!document.documentElement) return;
      waiting.disconnect();
      watch(document.documentElement);
    });
    waiting.observe(document, { childList: true });
  }
})();
