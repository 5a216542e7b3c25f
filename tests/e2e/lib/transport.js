// Injected into the page by the browser tests before it loads: the page's
// transport over the test host's HTTP endpoints. Not part of the product.
(() => {
  const post = async (path, body) => {
    const res = await fetch(path, { method: 'POST', body: JSON.stringify(body) });
    return res.json();
  };
  const settle = (env) => {
    if (env.ok) return env.value === undefined ? null : env.value;
    throw env.error;
  };
  const label = new URLSearchParams(location.search).get('window') || 'main';
  const handlers = [];
  const source = new EventSource('/__tw/events');
  const opened = new Promise((resolve) => source.addEventListener('open', resolve, { once: true }));
  source.onmessage = (m) => {
    const { event, payload } = JSON.parse(m.data);
    for (const h of handlers) h(event, payload);
  };
  window.__TW_TRANSPORT__ = {
    invoke: async (cmd, args) => settle(await post('/__tw/invoke', { cmd, args, window: label })),
    emit: async (event, payload) => {
      await opened;
      settle(await post('/__tw/emit', { event, payload }));
    },
    onEvent: (h) => handlers.push(h),
    window: async (op) => settle(await post('/__tw/window', { op, window: label })),
  };
  window.__twEventsReady = opened;
})();
