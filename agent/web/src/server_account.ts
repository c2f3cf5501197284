// The account calls of the server that served the page, as the companion makes them: the password
// grant, the devices list and log-out. The access token lives in this page's memory only; the
// password is sent once and kept nowhere.
import { parse, type Reply } from './connection';

const TIMEOUT_MS = 15000;

export interface Device {
  id: string;
  name: string;
  platform: string;
  online: boolean;
}

type Answer = { ok: true; body: Reply } | { ok: false; error: string };

async function call(path: string, init: RequestInit): Promise<Answer> {
  try {
    const response = await fetch(path, { ...init, credentials: 'omit', cache: 'no-store', signal: AbortSignal.timeout(TIMEOUT_MS) });
    const body = parse(await response.text()) ?? { type: '' };
    if (response.ok) return { ok: true, body };
    const message = typeof body.msg === 'string' ? body.msg : `The server answered ${response.status}.`;
    return { ok: false, error: message };
  } catch {
    return { ok: false, error: 'The server cannot be reached.' };
  }
}

export async function signIn(email: string, password: string): Promise<{ token: string } | { error: string }> {
  const answer = await call('/auth/v1/token?grant_type=password', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  if (!answer.ok) return { error: answer.error };
  const token = answer.body.access_token;
  return typeof token === 'string' && token ? { token } : { error: 'The server sent no session.' };
}

export async function devices(token: string): Promise<Device[] | { error: string }> {
  const answer = await call('/devices', { method: 'GET', headers: { Authorization: `Bearer ${token}` } });
  if (!answer.ok) return { error: answer.error };
  const list = Array.isArray(answer.body.devices) ? (answer.body.devices as Array<Record<string, unknown>>) : [];
  return list
    .filter((d) => typeof d?.device_id === 'string')
    .map((d) => ({
      id: String(d.device_id),
      name: typeof d.name === 'string' ? d.name : String(d.device_id),
      platform: typeof d.platform === 'string' ? d.platform : '',
      online: d.online === true,
    }));
}

export async function signOut(token: string): Promise<void> {
  await call('/auth/v1/logout', { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
}
