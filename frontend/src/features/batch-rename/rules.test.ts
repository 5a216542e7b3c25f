import { describe, expect, it } from 'vitest';
import { numberFromText } from './rules';

describe('numberFromText', () => {
  it.each([
    ['', 0],
    ['7', 7],
    ['2.5', 3],
    ['-1', -1],
    ['1e3', 1000],
    ['abc', null],
    ['Infinity', null],
  ])('%j gives %j', (text, want) => expect(numberFromText(text)).toBe(want));
});
