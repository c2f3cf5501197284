// The start of the page a Quorbit server serves: sign in and pick one of the account's PCs, or
// reach a PC by its pairing code (the form `codeForm`, shared with the LAN page).
import { devices, signIn, signOut, type Device } from './server_account';
import { h } from './ui';

export interface ServerStart {
  element: HTMLElement;
  show(): void; // again after a connection ended: the list may have changed
}

export function serverStart(codeForm: HTMLElement, connectTo: (device: Device, token: string) => void): ServerStart {
  let token = '';
  const email = h('input', { type: 'email', autocomplete: 'username', placeholder: 'Email', 'aria-label': 'Email', required: true });
  const password = h('input', { type: 'password', autocomplete: 'current-password', placeholder: 'Password', 'aria-label': 'Password', required: true });
  const signInButton = h('button', { type: 'submit', class: 'primary wide' }, 'Sign in');
  const error = h('p', { class: 'pair-error', role: 'alert', 'data-testid': 'sign-in-error' });
  const signInForm = h('form', { class: 'pair', novalidate: true },
    h('div', { class: 'logo', 'aria-hidden': 'true' }, '◎'),
    h('h1', {}, 'Quorbit'),
    h('p', { class: 'hint' }, 'Sign in to reach the PCs of your account.'),
    email, password, signInButton, error);

  const list = h('ul', { class: 'list', 'data-testid': 'devices' });
  const listView = h('section', { class: 'pair' },
    h('h1', {}, 'Your PCs'),
    list,
    h('div', { class: 'row' },
      h('button', { type: 'button', class: 'secondary', onclick: () => void refresh() }, 'Refresh'),
      h('button', { type: 'button', class: 'secondary', onclick: () => void leave() }, 'Sign out')));
  const element = h('div', { class: 'server-start' }, signInForm, codeForm);

  const render = (found: Device[]) => {
    list.replaceChildren(...found.map((device) =>
      h('li', { class: 'file' },
        h('div', { class: 'entry-text' },
          h('span', { class: 'name' }, device.name),
          h('span', { class: 'meta' }, `${device.platform} · ${device.online ? 'online' : 'offline'}`)),
        h('button', { type: 'button', class: 'small primary', disabled: !device.online, onclick: () => connectTo(device, token) }, 'Connect'))));
    if (!found.length) list.append(h('li', { class: 'empty' }, 'No PC has signed in with this account yet.'));
  };
  const refresh = async () => {
    const found = await devices(token);
    if (!Array.isArray(found)) {
      // An expired or revoked session: sign in again.
      token = '';
      error.textContent = found.error;
      element.replaceChildren(signInForm, codeForm);
      return;
    }
    render(found);
  };
  const leave = async () => {
    const ending = token;
    token = '';
    element.replaceChildren(signInForm, codeForm);
    if (ending) await signOut(ending);
  };

  signInForm.addEventListener('submit', (event) => {
    event.preventDefault();
    error.textContent = '';
    signInButton.disabled = true;
    const given = password.value;
    password.value = ''; // the password stays nowhere, not even in the form
    void signIn(email.value.trim(), given).then(async (result) => {
      signInButton.disabled = false;
      if ('error' in result) {
        error.textContent = result.error;
        return;
      }
      token = result.token;
      element.replaceChildren(listView, codeForm);
      await refresh();
    });
  });

  return {
    element,
    show() {
      if (token) void refresh();
    },
  };
}
