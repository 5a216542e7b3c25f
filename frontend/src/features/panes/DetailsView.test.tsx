import { createRef } from 'react';
import { describe, expect, it } from 'vitest';
import { entry } from '../../test/entries';
import { render } from '../../test/render';
import { DetailsView, ROW_HEIGHT, ROW_OVERSCAN } from './DetailsView';

const entries = Array.from({ length: 500 }, (_, i) => entry('/d', `f${i}`));
const noop = () => {};

describe('the details view', () => {
  it.each([
    ['the whole listing draws the rows beyond the view too', false, 300, 300 / ROW_HEIGHT + ROW_OVERSCAN],
    ['the rows read ahead draw only the rows in view', true, 300, 300 / ROW_HEIGHT],
    ['before the list is measured, the rows read ahead draw as many as the whole listing', true, 0, ROW_OVERSCAN],
  ])('%s', (_what, headOnly, height, rows) => {
    const view = render(
      <DetailsView
        entries={entries}
        colors={null}
        buckets={null}
        layout={null}
        collapsed={new Set()}
        onToggleBucket={noop}
        selected={new Set()}
        lang="en"
        scroller={createRef<HTMLDivElement>()}
        viewport={{ width: 800, height }}
        scrollEpoch={0}
        rename={null}
        onItemClick={noop}
        onItemOpen={noop}
        onItemMenu={noop}
        onItemDrag={noop}
        columns={['size']}
        sortBy="name"
        sortDir="asc"
        onSort={null}
        headOnly={headOnly}
      />,
    );
    try {
      const drawn = [...view.container.querySelectorAll('tr.row')].map((r) => r.getAttribute('data-index'));
      expect(drawn).toEqual(Array.from({ length: rows }, (_, i) => String(i)));
      // The spacers keep the list as tall as the whole listing.
      const spacers = [...view.container.querySelectorAll('tbody tr:not(.row)')].map((r) => (r as HTMLElement).style.height);
      expect(spacers.at(-1)).toBe(`${(entries.length - rows) * ROW_HEIGHT}px`);
    } finally {
      view.unmount();
    }
  });
});
