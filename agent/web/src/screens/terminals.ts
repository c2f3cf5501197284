import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import type { Connection, Reply } from '../connection';
import { confirmAction, h, type Screen } from '../ui';

interface Tab {
  id: string;
  claude: boolean;
  term: Terminal;
  fit: FitAddon;
  host: HTMLElement;
  closed: boolean;
  prompt: string;
}

const STORE = 'quorbit.terminals';
const ACTIVE = 'quorbit.activeTerminal';

function newSessionId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(6));
  return `web-${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`;
}

// Terminal sessions live on the PC; this screen attaches to them. Sessions it opened are kept in
// sessionStorage, so after a reload or a dropped connection it reattaches and replays the history.
export function terminalsScreen(connection: Connection): Screen {
  const tabs = new Map<string, Tab>();
  let active = sessionStorage.getItem(ACTIVE) ?? '';
  let known: Array<{ session_id: string; title: string; is_claude: boolean }> = [];
  let ctrl = false;
  let visible = false;

  const list = h('div', { class: 'chips', role: 'tablist', 'aria-label': 'Sessions' });
  const stage = h('div', { class: 'term-stage', 'data-testid': 'terminal' });
  const empty = h('p', { class: 'empty' }, 'No terminal open. Start a shell or a Claude session.');
  const promptText = h('span', { class: 'prompt-text' });
  const promptBar = h('div', { class: 'prompt-bar', hidden: true }, promptText);
  const ctrlButton = h('button', { type: 'button', class: 'key', 'aria-pressed': 'false' }, 'Ctrl');

  const remember = () => {
    const open = [...tabs.values()].filter((t) => !t.closed).map((t) => ({ id: t.id, claude: t.claude }));
    sessionStorage.setItem(STORE, JSON.stringify(open));
    sessionStorage.setItem(ACTIVE, active);
  };

  const input = (data: string) => {
    const tab = tabs.get(active);
    if (!tab || tab.closed) return;
    connection.send({ type: 'pty_input', session_id: tab.id, data });
  };

  const resize = (tab: Tab) => {
    if (!visible || tab.id !== active) return;
    tab.fit.fit();
    connection.send({ type: 'pty_resize', session_id: tab.id, cols: tab.term.cols, rows: tab.term.rows });
  };

  const makeTab = (id: string, claude: boolean): Tab => {
    const existing = tabs.get(id);
    if (existing) return existing;
    const host = h('div', { class: 'term-host' });
    stage.append(host);
    const dark = matchMedia('(prefers-color-scheme: dark)').matches;
    const term = new Terminal({
      fontSize: 13,
      fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, monospace',
      cursorBlink: true,
      scrollback: 5000,
      theme: dark ? { background: '#0f1115', foreground: '#e6e6e6' } : { background: '#ffffff', foreground: '#1d2025', cursor: '#1d2025', selectionBackground: '#b4d5fe' },
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(host);
    host.hidden = id !== active;
    // The buffer stays reachable for automation and debugging.
    Object.assign(host, { terminal: term });
    term.onData((data) => {
      if (ctrl && data.length === 1) {
        const code = data.toUpperCase().charCodeAt(0);
        if (code >= 64 && code < 96) data = String.fromCharCode(code - 64);
        setCtrl(false);
      }
      input(data);
    });
    const tab: Tab = { id, claude, term, fit, host, closed: false, prompt: '' };
    tabs.set(id, tab);
    return tab;
  };

  const setCtrl = (on: boolean) => {
    ctrl = on;
    ctrlButton.setAttribute('aria-pressed', String(on));
    ctrlButton.classList.toggle('on', on);
  };

  const render = () => {
    list.replaceChildren();
    const ids = new Set<string>([...known.map((s) => s.session_id), ...[...tabs.values()].filter((t) => !t.closed).map((t) => t.id)]);
    let n = 0;
    for (const id of ids) {
      n += 1;
      const meta = known.find((s) => s.session_id === id);
      const claude = meta?.is_claude ?? tabs.get(id)?.claude ?? false;
      const label = meta?.title || `${claude ? 'Claude' : 'Shell'} ${n}`;
      list.append(h('button', { type: 'button', role: 'tab', class: `chip${id === active ? ' active' : ''}`, 'aria-selected': String(id === active), onclick: () => attach(id, claude) }, label));
    }
    for (const tab of tabs.values()) tab.host.hidden = tab.id !== active;
    const tab = tabs.get(active);
    empty.hidden = !!tab;
    promptBar.hidden = !tab || !tab.prompt;
    promptText.textContent = tab?.prompt ?? '';
    if (tab) {
      requestAnimationFrame(() => {
        resize(tab);
        tab.term.focus();
      });
    }
  };

  // Moves the session's output to this page and replays what it printed so far.
  const attach = (id: string, claude: boolean) => {
    const tab = makeTab(id, claude);
    active = id;
    tab.term.reset();
    connection.send({ type: 'pty_reconnect', session_id: id });
    remember();
    render();
  };

  const create = (claude: boolean) => {
    const id = newSessionId();
    const tab = makeTab(id, claude);
    active = id;
    render();
    tab.fit.fit();
    connection.send({ type: claude ? 'pty_create_claude' : 'pty_create', session_id: id, cols: tab.term.cols, rows: tab.term.rows });
    // A Claude session starts its tool at the first resize.
    if (claude) connection.send({ type: 'pty_resize', session_id: id, cols: tab.term.cols, rows: tab.term.rows });
    remember();
    connection.send({ type: 'list_sessions' });
  };

  const forId = (reply: Reply) => tabs.get(String(reply.session_id));
  connection.on('pty_output', (reply) => forId(reply)?.term.write(String(reply.data)));
  connection.on('pty_history', (reply) => {
    const tab = forId(reply);
    if (!tab) return;
    tab.term.reset();
    tab.term.write(String(reply.data));
  });
  connection.on('pty_closed', (reply) => {
    const tab = forId(reply);
    if (!tab || tab.closed) return;
    tab.closed = true;
    tab.term.write('\r\n\x1b[2m[session ended]\x1b[0m\r\n');
    known = known.filter((s) => s.session_id !== tab.id);
    remember();
    render();
  });
  connection.on('claude_prompt', (reply) => {
    const tab = forId(reply);
    if (!tab) return;
    tab.prompt = String(reply.prompt_text);
    render();
  });
  connection.on('session_list', (reply) => {
    known = Array.isArray(reply.sessions) ? (reply.sessions as typeof known) : [];
    render();
  });

  const answer = (yes: boolean) => {
    const tab = tabs.get(active);
    if (!tab) return;
    // Yes/no questions take a letter; the tool's allow/deny menus take Enter or Escape.
    const yesNo = /\[Y\/n\]|\[y\/N\]|\(y\/n\)|\(Y\/n\)/.test(tab.prompt);
    input(yesNo ? (yes ? 'y\r' : 'n\r') : yes ? '\r' : '\x1b');
    tab.prompt = '';
    render();
  };
  promptBar.append(
    h('button', { type: 'button', class: 'primary', onclick: () => answer(true) }, 'Yes'),
    h('button', { type: 'button', class: 'secondary', onclick: () => answer(false) }, 'No'),
  );

  const sequence = (normal: string, app: string) => () => {
    const tab = tabs.get(active);
    input(tab?.term.modes.applicationCursorKeysMode ? app : normal);
  };
  ctrlButton.addEventListener('click', () => setCtrl(!ctrl));
  const keyRow = h(
    'div',
    { class: 'key-row' },
    h('button', { type: 'button', class: 'key', onclick: () => input('\x1b') }, 'Esc'),
    h('button', { type: 'button', class: 'key', onclick: () => input('\t') }, 'Tab'),
    ctrlButton,
    h('button', { type: 'button', class: 'key', 'aria-label': 'left', onclick: sequence('\x1b[D', '\x1bOD') }, '←'),
    h('button', { type: 'button', class: 'key', 'aria-label': 'up', onclick: sequence('\x1b[A', '\x1bOA') }, '↑'),
    h('button', { type: 'button', class: 'key', 'aria-label': 'down', onclick: sequence('\x1b[B', '\x1bOB') }, '↓'),
    h('button', { type: 'button', class: 'key', 'aria-label': 'right', onclick: sequence('\x1b[C', '\x1bOC') }, '→'),
  );

  const closeActive = async () => {
    const tab = tabs.get(active);
    if (!tab || !(await confirmAction('Close this terminal session on the PC?', 'Close session'))) return;
    connection.send({ type: 'pty_close', session_id: tab.id });
  };

  const element = h(
    'section',
    { class: 'screen terminal-screen' },
    h('div', { class: 'row' },
      h('button', { type: 'button', class: 'primary', onclick: () => create(false) }, '+ Shell'),
      h('button', { type: 'button', class: 'secondary', onclick: () => create(true) }, '+ Claude'),
      h('button', { type: 'button', class: 'secondary', onclick: () => void closeActive() }, 'Close')),
    list,
    empty,
    stage,
    promptBar,
    keyRow,
  );

  window.addEventListener('resize', () => {
    const tab = tabs.get(active);
    if (tab) resize(tab);
  });

  // On every pairing (the first, after a reload, after a drop): reattach what this page had open.
  const saved = JSON.parse(sessionStorage.getItem(STORE) ?? '[]') as Array<{ id: string; claude: boolean }>;
  for (const s of saved) makeTab(s.id, s.claude);
  connection.onState((state) => {
    if (state !== 'paired') return;
    for (const tab of tabs.values()) {
      if (tab.closed) continue;
      tab.term.reset();
      connection.send({ type: 'pty_reconnect', session_id: tab.id });
    }
    connection.send({ type: 'list_sessions' });
  });

  const show = () => {
    visible = true;
    connection.send({ type: 'list_sessions' });
    render();
  };
  const hide = () => {
    visible = false;
  };
  return { id: 'terminals', title: 'Terminals', element, show, hide };
}
