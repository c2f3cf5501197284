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

const PIECE = 256 * 1024;
// A piece as base64 in JSON, for roads that carry no bytes of the page's own: one data-channel
// message at most 256 KiB.
const TEXT_PIECE = 96 * 1024;
// Uploads keep at most this much queued in the browser, so progress shows what really left.
const MAX_BUFFERED = 4 * PIECE;
const MAX_FILE = 50 * 1024 * 1024; // the agent's limit

// The download under way: its bytes come as binary messages after the agent's file_begin.
interface Incoming {
  name: string;
  size: number;
  // Each piece made a Blob as it comes, while the link is the bottleneck: the browser takes its
  // bytes then, and the whole file's Blob at the end refers to them instead of copying 50 MiB.
  parts: Blob[];
  received: number;
}

// Browses the PC's files from the home folder. Where the road carries bytes (the LAN's sealed
// socket), downloads and uploads travel as raw binary messages (file_fetch, file_put); elsewhere
// (a data channel, where every binary message is a reply) as base64 pieces in JSON.
export function filesScreen(connection: Connection): Screen {
  let path = '~';
  let separator = '/';
  const crumbs = h('div', { class: 'path', 'data-testid': 'path' }, path);
  const list = h('ul', { class: 'list', 'aria-label': 'Files' });
  const progress = h('progress', { max: 1, value: 0, hidden: true });
  const progressLabel = h('span', { class: 'progress-label' });
  const picker = h('input', { type: 'file', hidden: true, 'aria-label': 'File to upload' });
  let incoming: Incoming | null = null;
  const textPieces = new Pieces();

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
    connection.send({ type: connection.carriesBytes ? 'file_fetch' : 'file_download', path: join(path, entry.name) });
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

  const finishDownload = () => {
    if (!incoming || incoming.received < incoming.size) return;
    saveBlob(new Blob(incoming.parts), incoming.name);
    showProgress(`Saved ${incoming.name}`, null);
    incoming = null;
  };
  connection.on('file_begin', (reply) => {
    incoming = { name: String(reply.filename), size: Number(reply.size), parts: [], received: 0 };
    finishDownload();
  });
  connection.onBytes((bytes) => {
    if (!incoming) return;
    incoming.parts.push(new Blob([bytes as Uint8Array<ArrayBuffer>]));
    incoming.received += bytes.length;
    showProgress(`Downloading ${incoming.name}…`, incoming.received / Math.max(1, incoming.size));
    finishDownload();
  });
  const saveText = (base64: string, name: string) => {
    saveBlob(new Blob([base64ToBytes(base64)]), name);
    showProgress(`Saved ${name}`, null);
  };
  connection.on('file_data', (reply) => saveText(String(reply.data), String(reply.filename)));
  connection.on('file_chunk', (reply) => {
    const whole = textPieces.add(String(reply.chunk), Number(reply.index), Number(reply.total));
    if (whole !== null) saveText(whole, String(reply.filename));
    else showProgress(`Downloading ${String(reply.filename)}…`, textPieces.progress());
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
    incoming = null;
    if (!progress.hidden) showProgress('', null);
  });

  const upload = async (file: File) => {
    const target = join(path, file.name);
    showProgress(`Uploading ${file.name}…`, 0);
    if (file.size > MAX_FILE) {
      showProgress('', null);
      notify(`${file.name} is larger than the 50 MiB the PC takes`, 'error');
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const asBytes = connection.carriesBytes;
    const piece = asBytes ? PIECE : TEXT_PIECE;
    const total = Math.max(1, Math.ceil(bytes.length / piece));
    if (asBytes) connection.send({ type: 'file_put', path: target, size: bytes.length });
    for (let at = 0, index = 0; index < total; at += piece, index += 1) {
      while (connection.buffered > MAX_BUFFERED) await new Promise((r) => setTimeout(r, 20));
      const part = bytes.subarray(at, at + piece);
      const sent = asBytes
        ? part.length === 0 || connection.sendBytes(part)
        : connection.send({ type: 'file_upload_chunk', path: target, chunk: bytesToBase64(part), index, total });
      if (!sent) {
        showProgress('', null);
        notify(`Upload of ${file.name} stopped: the connection dropped`, 'error');
        return;
      }
      showProgress(`Uploading ${file.name}…`, Math.min(1, (at + piece) / Math.max(1, bytes.length)));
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
