import type { Connection } from '../connection';
import { icon } from '../icons';
import { h, notify, type Screen } from '../ui';

// Installed applications to launch, and the windows that are open now.
export function appsScreen(connection: Connection): Screen {
  const filter = h('input', { type: 'search', placeholder: 'Filter applications', 'aria-label': 'Filter applications' });
  const apps = h('ul', { class: 'list', 'aria-label': 'Applications' });
  const windows = h('ul', { class: 'list', 'aria-label': 'Running windows' });
  let names: string[] = [];

  const render = () => {
    const needle = filter.value.trim().toLowerCase();
    const shown = names.filter((name) => name.toLowerCase().includes(needle));
    apps.replaceChildren(...shown.map((name) => h('li', {}, h('button', { type: 'button', class: 'entry', onclick: () => launch(name) }, icon('launch', 18), name))));
    if (!shown.length) apps.append(h('li', { class: 'empty' }, names.length ? 'No match.' : 'No applications found.'));
  };
  const launch = (name: string) => {
    if (connection.send({ type: 'launch_app', text: name })) notify(`Starting ${name}`);
  };
  filter.addEventListener('input', render);
  connection.on('app_list', (reply) => {
    names = (Array.isArray(reply.data) ? reply.data : []).map((a: { name: string }) => a.name);
    render();
  });
  connection.on('running_apps', (reply) => {
    const list = (Array.isArray(reply.data) ? reply.data : []) as Array<{ name: string; pid: number }>;
    windows.replaceChildren(...list.map((w) => h('li', { class: 'file' }, h('div', { class: 'entry-text' }, h('span', { class: 'name' }, w.name), h('span', { class: 'meta' }, `PID ${w.pid}`)))));
    if (!list.length) windows.append(h('li', { class: 'empty' }, 'No windows open.'));
  });
  const refresh = () => {
    connection.send({ type: 'running_apps' });
    connection.send({ type: 'list_apps' });
  };
  const element = h('section', { class: 'screen' },
    h('h2', {}, 'Running windows'), windows,
    h('h2', {}, 'Applications'), filter, apps);
  return { id: 'apps', title: 'Apps', element, show: refresh };
}
