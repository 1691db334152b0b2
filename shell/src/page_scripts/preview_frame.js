// Preview comments inside embedded frames (every frame but the top): ready, pins, pick.
(() => {
  if (window.parent === window || window.__zorviPreviewComments) return;
  window.__zorviPreviewComments = true;

  const send = (message) => {
    try { window.parent.postMessage(Object.assign({ zorviPreviewComment: 1, pageUrl: String(window.location.href) }, message), '*'); }
    catch {}
  };
  let picking = false;
  let anchors = [];
  let repaintPending = false;
  let highlighted = null;
  let highlightedOutline = '';

  // Selectors the document rejects count as matching nothing.
  const queryAll = (selector) => {
    try { return document.querySelectorAll(selector); } catch { return null; }
  };
  const queryOne = (selector) => {
    try { return document.querySelector(selector); } catch { return null; }
  };
  const unique = (selector) => {
    const found = queryAll(selector);
    return !!found && found.length === 1;
  };
  const escape = (value) => (window.CSS && typeof CSS.escape === 'function')
    ? CSS.escape(value) : String(value).replace(/[^a-zA-Z0-9_-]/g, (c) => '\\' + c);

  const selectorOf = (element) => {
    const parts = [];
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
      if (node.id) {
        const byId = '#' + escape(node.id);
        if (unique(byId)) { parts.unshift(byId); break; }
      }
      const testId = node.getAttribute('data-testid');
      if (testId !== null) {
        const byTestId = '[data-testid="' + escape(testId) + '"]';
        if (unique(byTestId)) { parts.unshift(byTestId); break; }
      }
      let part = node.tagName.toLowerCase();
      const parent = node.parentElement;
      if (parent) {
        const same = Array.prototype.filter.call(parent.children, (c) => c.tagName === node.tagName);
        if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(node) + 1) + ')';
      }
      parts.unshift(part);
    }
    return parts.join(' > ');
  };

  const injectedSource = (node) => {
    const get = (name) => node.getAttribute(name);
    let v = get('data-tsd-source');
    if (v !== null) return v;
    v = get('data-astro-source-file');
    if (v !== null) {
      const loc = get('data-astro-source-loc');
      return loc !== null ? v + ':' + loc : v;
    }
    v = get('data-v-inspector');
    if (v !== null) return v;
    v = get('data-insp-path');
    if (v !== null) return v.replace(/^(.*:\d+:\d+):[^:]*$/, '$1');
    v = get('data-inspector-relative-path');
    if (v !== null) {
      const line = get('data-inspector-line');
      const column = get('data-inspector-column');
      if (line !== null) v += ':' + line;
      if (column !== null) v += ':' + column;
      return v;
    }
    return get('data-source-loc');
  };
  const svelteSource = (node) => {
    const loc = node.__svelte_meta && node.__svelte_meta.loc;
    if (!loc || typeof loc.file !== 'string') return null;
    return loc.file + ':' + (Number(loc.line) + 1) + ':' + (Number(loc.column) + 1);
  };
  const vueData = (node) => {
    const instance = node.__vueParentComponent;
    if (instance && instance.type) {
      const type = instance.type;
      return { file: typeof type.__file === 'string' ? type.__file : null,
               name: type.name || type.__name || null };
    }
    const legacy = node.__vue__;
    if (legacy && legacy.$options) {
      return { file: legacy.$options.__file || null, name: legacy.$options.name || null };
    }
    return null;
  };
  const skippedLocation = /node_modules|react-dom|react\/cjs|jsx-dev-runtime|vite\/dist/;
  const skippedLine = /webpack-internal:|\/_next\/|turbopack/;
  const stackLocation = /((?:https?|file):\/\/[^\s()]+?|\/[^\s():]+|[^\s():]+\.(?:ts|tsx|js|jsx|vue|svelte)):(\d+)(?::(\d+))?(?=[\s)]|$)/;
  const sourceFromStack = (stack) => {
    if (typeof stack !== 'string') return null;
    for (const line of stack.split('\n')) {
      if (skippedLine.test(line)) continue;
      const m = stackLocation.exec(line);
      if (!m || skippedLocation.test(m[1])) continue;
      return m[1] + ':' + m[2] + (m[3] ? ':' + m[3] : '');
    }
    return null;
  };
  const debugSource = (fiber) => {
    const s = fiber && fiber._debugSource;
    if (!s || !s.fileName) return null;
    return s.fileName + ':' + s.lineNumber + (s.columnNumber !== undefined && s.columnNumber !== null ? ':' + s.columnNumber : '');
  };
  const componentName = (type) => {
    if (!type || typeof type === 'string') return null;
    if (typeof type === 'function') return type.displayName || type.name || null;
    if (typeof type === 'object') {
      const render = type.render;
      return type.displayName || type.name || (render && (render.displayName || render.name)) || null;
    }
    return null;
  };
  const reactData = (node) => {
    const key = Object.keys(node).find((k) => k.startsWith('__reactFiber$') || k.startsWith('__reactInternalInstance$'));
    if (!key) return null;
    let name = null;
    let source = null;
    let fiber = node[key];
    for (let steps = 0; fiber && steps < 30 && (name === null || source === null); steps++, fiber = fiber.return) {
      if (name === null) name = componentName(fiber.type);
      if (source === null) {
        source = debugSource(fiber) || debugSource(fiber._debugOwner) ||
          sourceFromStack(fiber._debugStack && (fiber._debugStack.stack || fiber._debugStack));
      }
    }
    return name === null && source === null ? null : { name, source };
  };
  const describeSource = (element) => {
    let svelte = null;
    let vue = null;
    let react = null;
    for (let node = element; node && node.nodeType === 1; node = node.parentElement) {
      let injected = null;
      try {
        injected = injectedSource(node);
        if (svelte === null) svelte = svelteSource(node);
        if (vue === null) vue = vueData(node);
        if (react === null) react = reactData(node);
      } catch {}
      if (injected !== null) return { source: svelte !== null ? svelte : injected, component: (react && react.name) || (vue && vue.name) || null };
    }
    const source = (react && react.source) || svelte || (vue && vue.file) || null;
    const component = (react && react.name) || (vue && vue.name) || null;
    return { source, component };
  };

  const repaint = () => {
    repaintPending = false;
    if (anchors.length === 0) return;
    const width = window.innerWidth;
    const height = window.innerHeight;
    const pins = anchors.map((anchor) => {
      const element = queryOne(anchor.selector);
      if (!element) return { id: anchor.id, visible: false };
      const r = element.getBoundingClientRect();
      const x = r.left + r.width * anchor.offsetX;
      const y = r.top + r.height * anchor.offsetY;
      const visible = r.width !== 0 && r.height !== 0 && x >= 0 && y >= 0 && x <= width && y <= height;
      return { id: anchor.id, visible, x, y };
    });
    send({ type: 'pins', pins });
  };
  const scheduleRepaint = () => {
    if (anchors.length === 0 || repaintPending) return;
    repaintPending = true;
    window.requestAnimationFrame(repaint);
  };

  const unhighlight = () => {
    if (highlighted) highlighted.style.outline = highlightedOutline;
    highlighted = null;
  };
  const onPointerMove = (ev) => {
    if (!picking || !(ev.target instanceof Element) || ev.target === highlighted) return;
    unhighlight();
    highlighted = ev.target;
    highlightedOutline = highlighted.style.outline;
    highlighted.style.outline = '2px solid #8b5cf6';
  };
  const labelOf = (element) => {
    const aria = element.getAttribute('aria-label');
    const text = aria !== null && aria !== '' ? aria : (element.textContent || '');
    return text.replace(/\s+/g, ' ').trim().slice(0, 120);
  };
  const onClick = (ev) => {
    if (!picking || !(ev.target instanceof Element)) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    ev.stopPropagation();
    unhighlight();
    const element = ev.target;
    const r = element.getBoundingClientRect();
    const label = labelOf(element);
    const found = describeSource(element);
    send({
      type: 'pick',
      selector: selectorOf(element),
      x: ev.clientX,
      y: ev.clientY,
      offsetX: r.width === 0 ? 0.5 : (ev.clientX - r.left) / r.width,
      offsetY: r.height === 0 ? 0.5 : (ev.clientY - r.top) / r.height,
      element: element.tagName.toLowerCase() + (label ? ' \u201c' + label + '\u201d' : ''),
      source: found.source,
      component: found.component,
    });
  };
  const offset = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0.5);
  const onMessage = (ev) => {
    const data = ev.data;
    if (ev.source !== window.parent || !data || typeof data !== 'object' || data.zorviPreviewComment !== 1) return;
    if (data.type === 'configure') {
      picking = data.picking === true;
      if (!picking) unhighlight();
      anchors = Array.isArray(data.anchors)
        ? data.anchors
            .filter((a) => a && typeof a.id === 'string' && typeof a.selector === 'string')
            .slice(0, 100)
            .map((a) => ({ id: a.id, selector: a.selector, offsetX: offset(a.offsetX), offsetY: offset(a.offsetY) }))
        : [];
      scheduleRepaint();
    } else if (data.type === 'reveal') {
      const element = typeof data.selector === 'string' ? queryOne(data.selector) : null;
      if (element) element.scrollIntoView({ block: 'center', inline: 'nearest' });
      scheduleRepaint();
    } else if (data.type === 'ping') {
      send({ type: 'ready' });
    }
  };

  window.addEventListener('message', onMessage);
  window.addEventListener('pointermove', onPointerMove, true);
  window.addEventListener('click', onClick, true);
  window.addEventListener('scroll', scheduleRepaint, true);
  window.addEventListener('resize', scheduleRepaint);
  new MutationObserver(scheduleRepaint).observe(document, { childList: true, subtree: true });
  send({ type: 'ready' });
})();
