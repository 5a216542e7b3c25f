import { describe, expect, it } from 'vitest';
import type { AppState, DriveInfo } from '../api/types';
import { readText, repoPath } from '../test/repoFile';
import { firstListings } from './boot';

interface Case {
  name: string;
  state: Partial<AppState>;
  drives: DriveInfo[];
  listings: unknown[];
}

// The same cases the native side's reading ahead is tested with.
const cases: Case[] = JSON.parse(await readText(repoPath('tests/fixtures/first_listings.json'))).cases;

describe('first listings', () => {
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(firstListings(c.state as AppState, c.drives)).toEqual(c.listings);
  });
});
