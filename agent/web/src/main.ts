import '@xterm/xterm/css/xterm.css';
import './style.css';
import { Connection, normaliseCode, type ConnectionState } from './connection';
import { lanRoad } from './lan_road';
import { serverRoad, signalingUrl } from './server_road';
import { serverStart, type ServerStart } from './server_start';
import { icon } from './icons';
import { h, notify, type Screen } from './ui';
import { touchpadScreen } from './screens/touchpad';
import { keyboardScreen } from './screens/keyboard';
import { mediaScreen } from './screens/media';
import { liveScreen } from './screens/screen';
import { terminalsScreen } from './screens/terminals';
import { filesScreen } from './screens/files';
import { processesScreen } from './screens/processes';
import { appsScreen } from './screens/apps';
import { systemScreen } from './screens/system';

const CODE_KEY = 'quorbit.code';
const SCREEN_KEY = 'quorbit.screen';

const connection = new Connection();
// The first four have a tab of their own; the rest are under "More", so five tabs at most fit a
// phone's width.
const BAR_TABS = 4;
const screens: Screen[] = [
  touchpadScreen(connection),
  keyboardScreen(connection),
  liveScreen(connection),
  terminalsScreen(connection),
  mediaScreen(connection),
  filesScreen(connection),
  processesScreen(connection),
  appsScreen(connection),
  systemScreen(connection),
];

const app = document.getElementById('app') as HTMLElement;
const title = h('h1', {}, 'Quorbit');
const status = h('span', { class: 'status', role: 'status', 'data-testid': 'status' }, '');
const sealed = h('span', {
  class: 'badge sealed', 'data-testid': 'sealed', hidden: true,
  title: 'Everything between this page and the PC is encrypted with a key only the two of them know',
}, icon('lock', 14), 'Sealed');
// Served by a server, the page can leave this PC for another of the account's.
const leave = h('button', { type: 'button', class: 'small secondary', hidden: true, onclick: () => connection.disconnect() }, 'PCs');
const header = h('header', { class: 'top' }, title, h('div', { class: 'row' }, sealed, status, leave));
const main = h('main', { class: 'content' });
const nav = h('nav', { class: 'tabs', 'aria-label': 'Screens' });
const moreMenu = h('div', { class: 'more-menu', role: 'menu', hidden: true });
let current: Screen | undefined;

function showMore(open: boolean): void {
  moreMenu.hidden = !open;
  moreTab.setAttribute('aria-expanded', String(open));
}

function showScreen(id: string): void {
  const next = screens.find((s) => s.id === id) ?? screens[0];
  if (current && current !== next) current.hide?.();
  current = next;
  sessionStorage.setItem(SCREEN_KEY, next.id);
  title.textContent = next.title;
  main.replaceChildren(next.element);
  showMore(false);
  for (const tab of nav.querySelectorAll<HTMLButtonElement>('button[data-screen]')) {
    const selected = tab.dataset.screen === next.id;
    tab.classList.toggle('active', selected);
    tab.setAttribute('aria-current', selected ? 'page' : 'false');
  }
  moreTab.classList.toggle('active', screens.indexOf(next) >= BAR_TABS);
  next.show?.();
}

const tabButton = (screen: Screen, attrs: Record<string, string> = {}) =>
  h('button', { type: 'button', 'data-screen': screen.id, onclick: () => showScreen(screen.id), ...attrs },
    icon(screen.id),
    h('span', { class: 'tab-label' }, screen.title));
const moreTab = h('button', { type: 'button', 'aria-haspopup': 'menu', 'aria-expanded': 'false', onclick: () => showMore(moreMenu.hidden) },
  icon('more'),
  h('span', { class: 'tab-label' }, 'More'));
for (const screen of screens.slice(0, BAR_TABS)) nav.append(tabButton(screen));
for (const screen of screens.slice(BAR_TABS)) moreMenu.append(tabButton(screen, { role: 'menuitem' }));
nav.append(moreTab, moreMenu);
document.addEventListener('click', (event) => {
  if (!moreMenu.hidden && !nav.contains(event.target as Node)) showMore(false);
});

// Pairing: the code from the link's fragment (never sent to the server), else the one this tab
// paired with before, else the person types it.
const codeInput = h('input', {
  id: 'code', type: 'text', inputmode: 'text', autocomplete: 'off', autocapitalize: 'characters',
  spellcheck: 'false', maxlength: 12, placeholder: 'A1B2C3', 'aria-label': 'Pairing code',
});
const pairError = h('p', { class: 'pair-error', role: 'alert', 'data-testid': 'pair-error' });
const pairButton = h('button', { type: 'submit', class: 'primary wide' }, 'Connect');
const pairForm = h('form', { class: 'pair', novalidate: true },
  h('div', { class: 'logo', 'aria-hidden': 'true' }, '◎'),
  h('h1', {}, 'Quorbit'),
  h('p', { class: 'hint' }, 'Enter the pairing code shown on your PC.'),
  codeInput, pairButton, pairError);
pairForm.addEventListener('submit', (event) => {
  event.preventDefault();
  const code = normaliseCode(codeInput.value);
  if (!code) {
    pairError.textContent = 'A pairing code is six characters, 0–9 and A–F.';
    return;
  }
  start(code);
});

// Served by the agent, the page reaches that agent over the LAN; served by a Quorbit server, it
// reaches a PC through that server, signed in or by the PC's code.
let server: ServerStart | null = null;

function start(code: string): void {
  pairError.textContent = '';
  pairButton.disabled = true;
  sessionStorage.setItem(CODE_KEY, code);
  connection.connect(server ? serverRoad(signalingUrl({ code })) : lanRoad(`ws://${location.host}/`, code));
}

function startView(): HTMLElement {
  return server?.element ?? pairForm;
}

let paired = false;
connection.onState((state: ConnectionState) => {
  document.body.dataset.state = state;
  sealed.hidden = state !== 'paired' || server !== null;
  leave.hidden = server === null;
  if (state === 'paired') {
    status.textContent = 'Connected';
    if (!paired) {
      paired = true;
      connection.send({ type: 'client_info', name: 'Browser', platform: 'web' });
      connection.send({ type: 'os' });
      app.replaceChildren(header, main, nav);
      showScreen(sessionStorage.getItem(SCREEN_KEY) ?? 'touchpad');
    } else {
      connection.send({ type: 'client_info', name: 'Browser', platform: 'web' });
      connection.send({ type: 'os' });
      current?.show?.();
      notify('Connected again');
    }
  } else if (state === 'reconnecting') {
    status.textContent = paired ? 'Reconnecting…' : 'Connecting…';
    if (!paired) pairError.textContent = 'Cannot reach the PC. Trying again…';
  } else if (state === 'connecting') {
    status.textContent = 'Connecting…';
  } else if (state === 'rejected' || state === 'idle') {
    sessionStorage.removeItem(CODE_KEY);
    paired = false;
    current?.hide?.();
    current = undefined;
    pairButton.disabled = false;
    pairError.textContent = state === 'rejected' ? connection.refusal : '';
    app.replaceChildren(startView());
    if (server) server.show();
    else codeInput.focus();
  }
});

connection.on('error', (reply) => notify(String(reply.data), 'error'));
// Which system the PC runs, asked at each connection: shown beside the connection's state.
connection.on('os', (reply) => {
  document.body.dataset.platform = String(reply.platform);
  status.title = `The PC runs ${String(reply.platform)}`;
});

// The code leaves the address bar at once: it should not end up in history or a screenshot.
function codeFromLink(): string | null {
  if (!location.hash) return null;
  const code = normaliseCode(decodeURIComponent(location.hash.slice(1)));
  history.replaceState(null, '', location.pathname + location.search);
  return code;
}

// A link opened while this page is already showing only changes the fragment.
window.addEventListener('hashchange', () => {
  const code = codeFromLink();
  if (code && connection.state !== 'paired') {
    codeInput.value = code;
    start(code);
  }
});

// The agent serves the page over plain HTTP on the LAN only; over HTTPS it came from a server (or
// through the reverse proxy in front of one).
if (location.protocol === 'https:') {
  server = serverStart(pairForm, (device, token) => {
    pairError.textContent = '';
    connection.connect(serverRoad(signalingUrl({ deviceId: device.id, token })));
  });
}
app.replaceChildren(startView());
const remembered = codeFromLink() ?? sessionStorage.getItem(CODE_KEY);
if (remembered) {
  codeInput.value = remembered;
  start(remembered);
} else if (!server) {
  codeInput.focus();
}
