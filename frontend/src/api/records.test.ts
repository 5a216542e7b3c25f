// @vitest-environment node
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a build script, without type declarations
import { generate, typeOf } from '../../scripts/gen-records.mjs';

describe('the record types generated from the command manifest', () => {
  it.each([
    ['string', 'string'],
    ['integer', 'number'],
    ['number', 'number'],
    ['boolean', 'boolean'],
    ['null', 'null'],
    ['any', 'unknown'],
    [{ nullable: 'string' }, 'string | null'],
    [{ array: { record: 'Entry' } }, 'Array<Entry>'],
    [{ map: { nullable: 'integer' } }, 'Record<string, number | null>'],
    [{ enum: ['ltr', 'rtl'] }, '"ltr" | "rtl"'],
    [{ oneOf: [{ record: 'A' }, { record: 'B' }] }, 'A | B'],
  ])('%j is %s', (form, type) => {
    expect(typeOf(form)).toBe(type);
  });

  it.each([['text'], [{ tuple: 'string' }], [{}]])('refuses the unknown form %j', (form) => {
    expect(() => typeOf(form)).toThrow('unknown form');
  });

  it('writes each record, the page spelling of an aliased key, and each command', () => {
    const text = generate({
      records: {
        Rule: [
          { key: 'kind', required: true, type: { enum: ['replace'] } },
          { key: 'case_sensitive', alias: 'caseSensitive', required: false, type: 'boolean' },
        ],
        Listing: [{ key: 'entries', required: false, type: { array: 'string' } }],
      },
      commands: [
        {
          name: 'list_cmd',
          args: [
            { key: 'path', required: true, type: 'string' },
            { key: 'max', required: false, type: { nullable: 'integer' } },
          ],
          reply: { record: 'Listing' },
        },
        { name: 'none_cmd', args: [], reply: 'null' },
      ],
    });
    expect(text).toContain('export interface Listing {\n  entries: Array<string>;\n}');
    expect(text).toContain('export interface Rule {\n  kind: "replace";\n  caseSensitive: boolean;\n}');
    expect(text).toContain('  list_cmd: { args: { path: string; max?: number | null }; reply: Listing };');
    expect(text).toContain('  none_cmd: { args: {}; reply: null };');
    expect(text).toContain("declare module '../bridge/bridge' {\n  interface CommandTable extends Commands {}\n}");
    // Records in name order, whatever the manifest's order.
    expect(text.indexOf('interface Listing')).toBeLessThan(text.indexOf('interface Rule'));
  });
});
