import type { Connection } from '../connection';
import { confirmAction, h, notify, type Screen } from '../ui';

interface TaskInfo {
  name: string;
  pid: number;
  memory: string;
}

// The process list with a choice of order; killing asks first.
export function processesScreen(connection: Connection): Screen {
  let tasks: TaskInfo[] = [];
  const sort = h('select', { 'aria-label': 'Sort by' },
    h('option', { value: 'memory' }, 'Memory'), h('option', { value: 'name' }, 'Name'), h('option', { value: 'pid' }, 'PID'));
  const list = h('ul', { class: 'list', 'aria-label': 'Processes' });

  const render = () => {
    const order = sort.value;
    const sorted = [...tasks].sort((a, b) =>
      order === 'name' ? a.name.localeCompare(b.name) : order === 'pid' ? a.pid - b.pid : Number(b.memory) - Number(a.memory));
    list.replaceChildren(
      ...sorted.map((task) =>
        h('li', { class: 'file' },
          h('div', { class: 'entry-text' }, h('span', { class: 'name' }, task.name), h('span', { class: 'meta' }, `PID ${task.pid} · ${task.memory}% memory`)),
          h('button', { type: 'button', class: 'small danger', onclick: () => void kill(task) }, 'Kill'))),
    );
    if (!sorted.length) list.append(h('li', { class: 'empty' }, 'No processes.'));
  };
  const kill = async (task: TaskInfo) => {
    if (!(await confirmAction(`Kill ${task.name} (PID ${task.pid})?`, 'Kill'))) return;
    connection.send({ type: 'kill', pid: String(task.pid) });
  };
  sort.addEventListener('change', render);
  connection.on('tasklist', (reply) => {
    tasks = (Array.isArray(reply.data) ? reply.data : []) as TaskInfo[];
    render();
  });
  connection.on('kill_result', (reply) => {
    notify(reply.success ? 'Process ended' : 'The process could not be ended', reply.success ? 'info' : 'error');
    connection.send({ type: 'tasklist' });
  });
  const refresh = () => connection.send({ type: 'tasklist' });
  const element = h('section', { class: 'screen' },
    h('div', { class: 'row' }, h('label', { class: 'field inline' }, 'Sort', sort), h('button', { type: 'button', class: 'secondary', onclick: refresh }, 'Refresh')),
    list);
  return { id: 'processes', title: 'Processes', element, show: refresh };
}
