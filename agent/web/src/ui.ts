// Small DOM helpers shared by the screens: element building, notices and confirmations.

type Child = Node | string | null | undefined | false;
type Attrs = Record<string, string | number | boolean | EventListener | undefined>;

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === false) continue;
    if (typeof value === 'function') element.addEventListener(key.replace(/^on/, ''), value);
    else if (key === 'class') element.className = String(value);
    else if (value === true) element.setAttribute(key, '');
    else element.setAttribute(key, String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child);
  }
  return element;
}

export function button(label: string, onClick: () => void, cls = '', attrs: Attrs = {}): HTMLButtonElement {
  return h('button', { type: 'button', class: cls, onclick: () => onClick(), ...attrs }, label);
}

let toastTimer: number | undefined;

// A notice at the bottom of the screen; errors stay until tapped or replaced.
export function notify(text: string, kind: 'error' | 'info' = 'info'): void {
  const toast = document.getElementById('toast');
  if (!toast) return;
  toast.textContent = text;
  toast.className = `toast show ${kind}`;
  toast.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  window.clearTimeout(toastTimer);
  toastTimer = window.setTimeout(() => toast.classList.remove('show'), kind === 'error' ? 8000 : 2500);
}

// Asks before anything that cannot be undone; resolves true only on the named action.
export function confirmAction(question: string, action: string): Promise<boolean> {
  return new Promise((resolve) => {
    const close = (answer: boolean) => {
      overlay.remove();
      resolve(answer);
    };
    const overlay = h(
      'div',
      { class: 'overlay', role: 'dialog', 'aria-modal': 'true' },
      h(
        'div',
        { class: 'sheet' },
        h('p', { class: 'question' }, question),
        h(
          'div',
          { class: 'row' },
          button('Cancel', () => close(false), 'secondary'),
          button(action, () => close(true), 'danger'),
        ),
      ),
    );
    document.body.append(overlay);
  });
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

export function saveBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = h('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export interface Screen {
  id: string;
  title: string;
  element: HTMLElement;
  // Called when the screen comes into view (and again after a re-pairing while in view).
  show?: () => void;
  hide?: () => void;
}
