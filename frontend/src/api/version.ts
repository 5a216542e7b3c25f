// The application's version text; both pages show it.
import { invoke } from '../bridge/bridge';

export function updateVersion(): Promise<string> {
  return invoke<string>('update_version');
}
