// The application's version text; both pages show it.
import { invoke } from '../bridge/bridge';

export function updateVersion(): Promise<string> {
  return invoke('update_version');
}
