import { describe, expect, it } from 'vitest';
import { comboFromEvent, DEFAULT_SHORTCUTS, effectiveShortcuts, keyBindings, type KeyLike } from './shortcuts';

const press = (key: string, mods: string = ''): KeyLike => ({
  key,
  ctrlKey: mods.includes('c'),
  altKey: mods.includes('a'),
  shiftKey: mods.includes('s'),
  metaKey: mods.includes('m'),
});

describe('comboFromEvent', () => {
  it.each([
    ['a', '', null],
    ['a', 'c', 'Ctrl+A'],
    ['C', 'cs', 'Ctrl+Shift+C'],
    ['x', 'msac', 'Ctrl+Alt+Shift+Meta+X'],
    ['1', 'a', 'Alt+1'],
    ['é', 'c', 'Ctrl+É'],
    ['😀', 'c', 'Ctrl+😀'],
    ['😀', '', null],
    ['F5', '', 'F5'],
    ['F5', 's', 'Shift+F5'],
    ['ArrowLeft', 'a', 'Alt+ArrowLeft'],
    ['Backspace', '', 'Backspace'],
    ['Delete', '', 'Delete'],
    ['Escape', '', 'Escape'],
    [' ', '', null],
    [' ', 'c', null],
    ['Shift', 's', null],
    ['Control', 'c', null],
    ['Alt', 'a', null],
    ['Meta', 'm', null],
  ])('%j with %j is %j', (key, mods, combo) => {
    expect(comboFromEvent(press(key, mods))).toBe(combo);
  });
});

describe('effectiveShortcuts', () => {
  it('gives the defaults without overrides', () => {
    expect(effectiveShortcuts(undefined)).toEqual(DEFAULT_SHORTCUTS);
    expect(DEFAULT_SHORTCUTS).toEqual({
      rename: 'F2',
      refresh: 'F5',
      goUp: 'Backspace',
      copy: 'Ctrl+C',
      cut: 'Ctrl+X',
      paste: 'Ctrl+V',
      selectAll: 'Ctrl+A',
    });
  });

  it('puts overrides of the seven actions in place and ignores other names', () => {
    const eff = effectiveShortcuts({ rename: 'Ctrl+R', delete: 'Delete', toString: 'x' });
    expect(eff).toEqual({ ...DEFAULT_SHORTCUTS, rename: 'Ctrl+R' });
  });
});

describe('keyBindings', () => {
  it.each([
    ['the defaults', {}, { F5: 'refresh', F2: 'rename', 'Ctrl+A': 'selectAll', Backspace: 'goUp' }],
    ["a stored binding beats another action's default", { rename: 'F5', explode: 'F2' }, { F5: 'rename', F2: undefined }],
    ['the same, whatever the order of the actions', { selectAll: 'Ctrl+C' }, { 'Ctrl+C': 'selectAll', 'Ctrl+A': undefined }],
    ['of two stored bindings the later action wins', { refresh: 'F9', rename: 'F9' }, { F9: 'refresh', F5: undefined, F2: undefined }],
    ['a default moved away frees its combination', { rename: 'F5', refresh: 'F6' }, { F5: 'rename', F6: 'refresh', F2: undefined }],
    ['a stored binding on its own default', { refresh: 'F5' }, { F5: 'refresh' }],
    ['names that are not actions change nothing', { delete: 'F5', toString: 'F2' }, { F5: 'refresh', F2: 'rename' }],
  ])('%s', (_, overrides, want) => {
    const map = keyBindings(overrides);
    for (const [combo, action] of Object.entries(want)) expect([combo, map.get(combo)]).toEqual([combo, action]);
  });
});
