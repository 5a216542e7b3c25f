// The system's colour scheme, as both pages read it.

export function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
}

/** Calls handler on every change of the system's scheme; a no-op where the page cannot subscribe. */
export function onSystemSchemeChange(handler: () => void): () => void {
  if (typeof matchMedia !== 'function') return () => {};
  const query = matchMedia('(prefers-color-scheme: dark)');
  if (typeof query.addEventListener !== 'function') return () => {};
  query.addEventListener('change', handler);
  return () => query.removeEventListener('change', handler);
}

/** Gives the root element the class "light" exactly when light is true. */
export function setLightRoot(light: boolean): void {
  document.documentElement.classList.toggle('light', light);
}
