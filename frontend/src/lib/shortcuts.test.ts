import { describe, expect, it } from 'vitest';
import { actionOfCombo, comboFromEvent, DEFAULT_SHORTCUTS, effectiveShortcuts, type KeyLike } from './shortcuts';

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

describe('actionOfCombo', () => {
  it('names the bound action; of two on one combination the later wins; an unknown stored name changes nothing', () => {
    expect(actionOfCombo(effectiveShortcuts({}), 'F5')).toBe('refresh');
    expect(actionOfCombo(effectiveShortcuts({}), 'Ctrl+A')).toBe('selectAll');
    const moved = effectiveShortcuts({ rename: 'F5', explode: 'F2' });
    expect([actionOfCombo(moved, 'F5'), actionOfCombo(moved, 'F2')]).toEqual(['refresh', null]);
    const both = effectiveShortcuts({ refresh: 'F9', rename: 'F9' });
    expect(actionOfCombo(both, 'F9')).toBe('refresh');
    expect(actionOfCombo(effectiveShortcuts({ rename: 'F5', refresh: 'F6' }), 'F5')).toBe('rename');
    expect(actionOfCombo(DEFAULT_SHORTCUTS, null)).toBe(null);
  });
});
