// The saved-connection commands: the records, their saved passwords and the
// connection tests. Every failure reaches the caller as ApiError. Passwords
// go to the native side as arguments and nowhere else.
import { invoke } from '../bridge/bridge';
import { normalised } from './backend';
import type { Commands, RemoteConn } from './records.gen';

export type { RemoteConn } from './records.gen';

/** An unsaved connection's settings, tested as typed. */
export type ConnForm = Omit<Commands['remote_conn_test_form_cmd']['args'], 'password'>;

export function remoteConnAdd(conn: RemoteConn): Promise<RemoteConn[]> {
  return normalised(invoke('remote_conn_add_cmd', { conn }));
}

export function remoteConnUpdate(id: string, conn: RemoteConn): Promise<RemoteConn[]> {
  return normalised(invoke('remote_conn_update_cmd', { id, conn }));
}

/** Removes the record; the back end also drops its saved password. */
export function remoteConnRemove(id: string): Promise<RemoteConn[]> {
  return normalised(invoke('remote_conn_remove_cmd', { id }));
}

export async function remotePasswordSet(connId: string, password: string): Promise<void> {
  await normalised(invoke('remote_password_set_cmd', { connId, password }));
}

export async function remotePasswordDelete(connId: string): Promise<void> {
  await normalised(invoke('remote_password_delete_cmd', { connId }));
}

/** Tests a saved connection by name; answers the host-key fingerprint, or an empty text. */
export function remoteConnTest(name: string, password: string | null): Promise<string> {
  return normalised(invoke('remote_conn_test_cmd', { name, password }));
}

/** Tests settings that are not saved; nothing is stored. */
export function remoteConnTestForm(form: ConnForm, password: string | null): Promise<string> {
  const { kind, host, port, username, auth, keyPath } = form;
  return normalised(invoke('remote_conn_test_form_cmd', { kind, host, port, username, auth, keyPath, password }));
}
