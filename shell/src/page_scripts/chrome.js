// Window chrome in the top frame: chrome style, context-menu and right-button guards, the drag band and the
// title-bar double click.
(() => {
  const desktop = window.__ZORVI_DESKTOP__;
  // Fire and forget: the window acts, the page has nothing to wait for.
  const invoke = (cmd, args) => {
    try {
      const api = window.__ZORVI__;
      if (api && api.core && typeof api.core.invoke === 'function') api.core.invoke(cmd, args).catch(() => {});
    } catch {}
  };
  const pad = 'html:not(.zorvi-fullscreen) ';
  const noTabs = 'body:not(:has([data-desktop-drag="tabs"]))';
  const noBar = noTabs + ':not(:has(.contents [data-desktop-drag="sidebar"]))';
  const styleText = desktop && desktop.glass === true ? [
    'html, body { overscroll-behavior: none; }',
    pad + '[data-desktop-drag="tabs"] { padding-left: 84px !important; }',
    pad + noTabs + ' [data-desktop-drag="sidebar"] { padding-left: 84px !important; }',
    pad + noBar + ' [data-desktop-drag="header"], ' +
      pad + noBar + ' .glass-header:not([data-desktop-drag]) { padding-left: 84px !important; }',
  ].join('\n') : '';

  const editable = (el) => !!el.closest('input,textarea,[contenteditable]:not([contenteditable="false"])');
  const hasSelection = () => {
    const s = window.getSelection();
    return !!s && s.toString().trim() !== '';
  };
  const foreignLink = (el) => {
    const a = el.closest('a[href]');
    if (!a) return false;
    try { return new URL(a.getAttribute('href'), document.baseURI).origin !== window.location.origin; }
    catch { return false; }
  };
  const onContextMenu = (ev) => {
    const t = ev.target;
    if (t instanceof Element && (editable(t) || hasSelection() || foreignLink(t))) return;
    ev.preventDefault();
  };
  // Keeps WebKit from selecting the word under a right click.
  const onRightDown = (ev) => {
    if (ev.button !== 2 || !(ev.target instanceof Element) || editable(ev.target)) return;
    const s = window.getSelection();
    if (!s || s.isCollapsed) ev.preventDefault();
  };
  const inBand = (ev) => {
    const t = ev.target;
    return ev.button === 0 && t instanceof Element && !t.closest('a,button,input,select,textarea,[role="button"]') &&
      (ev.clientY < 24 || !!t.closest('[data-desktop-drag]'));
  };
  let remembered = null;
  const onDown = (ev) => {
    if (!inBand(ev)) return;
    ev.preventDefault();
    if (ev.detail === 2) {
      remembered = { x: ev.clientX, y: ev.clientY };
      return;
    }
    remembered = null;
    invoke('plugin:window|start_dragging');
  };
  const onUp = (ev) => {
    const at = remembered;
    remembered = null;
    if (at && ev.detail === 2 && inBand(ev) && ev.clientX === at.x && ev.clientY === at.y) invoke('titlebar_double_click');
  };
  const install = () => {
    if (!document.getElementById('zorvi-shell-chrome-style') && document.documentElement) {
      const style = document.createElement('style');
      style.id = 'zorvi-shell-chrome-style';
      style.textContent = styleText;
      document.documentElement.appendChild(style);
    }
    const strip = document.getElementById('zorvi-shell-drag-strip');
    if (strip) strip.remove();
    window.removeEventListener('contextmenu', onContextMenu);
    window.addEventListener('contextmenu', onContextMenu);
    document.removeEventListener('mousedown', onRightDown, true);
    document.addEventListener('mousedown', onRightDown, true);
    document.removeEventListener('mousedown', onDown, true);
    document.addEventListener('mousedown', onDown, true);
    document.removeEventListener('mouseup', onUp, true);
    document.addEventListener('mouseup', onUp, true);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
