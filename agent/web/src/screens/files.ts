import { base64ToBytes, bytesToBase64 } from '../bytes';
import { Pieces, type Connection } from '../connection';
import { icon } from '../icons';
import { confirmAction, formatSize, h, notify, saveBlob, type Screen } from '../ui';

interface FileEntry {
  name: string;
  is_dir: boolean;
  size: number;
  modified: string;
}

const PIECE = 131072;
// Uploads keep at most this much queued in the browser, so progress shows what really left.
const MAX_BUFFERED = 4 * PIECE;

// Browses the PC's files from the home folder; downloads and uploads travel as base64 pieces.
export function filesScreen(connection: Connection): Screen {
  let path = '~';
  let separator = '/';
  const crumbs = h('div', { class: 'path', 'data-testid': 'path' }, path);
  const list = h('ul', { class: 'list', 'aria-label': 'Files' });
  const progress = h('progress', { max: 1, value: 0, hidden: true });
  const progressLabel = h('span', { class: 'progress-label' });
  const picker = h('input', { type: 'file', hidden: true, 'aria-label': 'File to upload' });
  const downloads = new Map<string, Pieces>();

  const join = (dir: string, name: string) => (dir.endsWith(separator) ? dir + name : dir + separator + name);
  const parent = (dir: string) => {
    const cut = dir.lastIndexOf(separator);
    return cut > 0 ? dir.slice(0, cut) : '~';
  };
  const showProgress = (label: string, fraction: number | null) => {
    progress.hidden = fraction === null;
    progress.value = fraction ?? 0;
    progressLabel.textContent = label;
  };
  const open = (dir: string) => connection.send({ type: 'list_dir', path: dir });

  const download = (entry: FileEntry) => {
    downloads.set(join(path, entry.name), new Pieces());
    connection.send({ type: 'file_download', path: join(path, entry.name) });
    showProgress(`Downloading ${entry.name}…`, 0);
  };
  const remove = async (entry: FileEntry) => {
    if (!(await confirmAction(`Delete ${entry.name} from the PC?`, 'Delete'))) return;
    connection.send({ type: 'file_delete', path: join(path, entry.name) });
  };

  connection.on('dir_listing', (reply) => {
    path = String(reply.path);
    if (path.includes('\\')) separator = '\\';
    crumbs.textContent = path;
    const entries = (Array.isArray(reply.data) ? reply.data : []) as FileEntry[];
    entries.sort((a, b) => Number(b.is_dir) - Number(a.is_dir) || a.name.localeCompare(b.name));
    list.replaceChildren();
    if (path !== '~') list.append(h('li', {}, h('button', { type: 'button', class: 'entry dir', onclick: () => open(parent(path)) }, icon('up'), '..')));
    if (!entries.length) list.append(h('li', { class: 'empty' }, 'This folder is empty.'));
    for (const entry of entries) {
      if (entry.is_dir) {
        list.append(h('li', {}, h('button', { type: 'button', class: 'entry dir', onclick: () => open(join(path, entry.name)) }, icon('folder'), entry.name)));
      } else {
        list.append(
          h('li', { class: 'file' },
            h('div', { class: 'entry-text' }, h('span', { class: 'name' }, entry.name), h('span', { class: 'meta' }, `${formatSize(entry.size)} · ${entry.modified}`)),
            h('button', { type: 'button', class: 'icon-button', 'aria-label': `Download ${entry.name}`, onclick: () => download(entry) }, icon('download')),
            h('button', { type: 'button', class: 'icon-button danger-text', 'aria-label': `Delete ${entry.name}`, onclick: () => void remove(entry) }, icon('delete'))),
        );
      }
    }
  });

  const finish = (filePath: string, name: string, data: string) => {
    downloads.delete(filePath);
    saveBlob(new Blob([base64ToBytes(data)]), name);
    showProgress(`Saved ${name}`, null);
  };
  connection.on('file_data', (reply) => finish(String(reply.path), String(reply.filename), String(reply.data)));
  connection.on('file_chunk', (reply) => {
    const filePath = String(reply.path);
    let pieces = downloads.get(filePath);
    if (!pieces) {
      pieces = new Pieces();
      downloads.set(filePath, pieces);
    }
    const whole = pieces.add(String(reply.chunk), Number(reply.index), Number(reply.total));
    if (whole !== null) finish(filePath, String(reply.filename), whole);
    else showProgress(`Downloading ${String(reply.filename)}…`, pieces.progress());
  });
  connection.on('delete_result', () => {
    notify('Deleted');
    open(path);
  });
  connection.on('upload_result', (reply) => {
    showProgress(`Uploaded ${String(reply.path)}`, null);
    open(path);
  });
  connection.on('error', () => {
    if (!progress.hidden) showProgress('', null);
  });

  const upload = async (file: File) => {
    const target = join(path, file.name);
    showProgress(`Uploading ${file.name}…`, 0);
    const text = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
    if (text.length <= PIECE) {
      connection.send({ type: 'file_upload', path: target, data: text });
      return;
    }
    const total = Math.ceil(text.length / PIECE);
    for (let index = 0; index < total; index++) {
      while (connection.buffered > MAX_BUFFERED) await new Promise((r) => setTimeout(r, 20));
      if (!connection.send({ type: 'file_upload_chunk', path: target, chunk: text.slice(index * PIECE, (index + 1) * PIECE), index, total })) {
        showProgress('', null);
        notify(`Upload of ${file.name} stopped: the connection dropped`, 'error');
        return;
      }
      showProgress(`Uploading ${file.name}…`, (index + 1) / total);
    }
  };
  picker.addEventListener('change', () => {
    const file = picker.files?.[0];
    picker.value = '';
    if (file) void upload(file);
  });

  const element = h(
    'section',
    { class: 'screen' },
    h('div', { class: 'row' },
      h('button', { type: 'button', class: 'secondary', onclick: () => open('~') }, 'Home'),
      h('button', { type: 'button', class: 'primary', onclick: () => picker.click() }, 'Upload here'),
      picker),
    crumbs,
    h('div', { class: 'progress-row' }, progress, progressLabel),
    list,
  );
  return { id: 'files', title: 'Files', element, show: () => open(path) };
}
