import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';

// Lists up to this long are drawn whole; longer ones draw only the rows near the screen.
export const windowingThreshold = 60;

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

export interface WindowedGridProps<T> {
  items: readonly T[];
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  /** Narrowest a column may be, in pixels; 0 for a single column. */
  minColumnWidth: number;
  /** Gap between columns and rows, in pixels. */
  gap: number;
  /** Expected height of a row before it is measured, in pixels. */
  estimateRowHeight: number;
  /** List markup: `ul`/`li` for one column, `div` with list roles for several. */
  className?: string;
  testId?: string;
  label?: string;
}

function columnCount(width: number, minColumnWidth: number, gap: number): number {
  if (minColumnWidth <= 0 || width <= 0) return 1;
  return Math.max(1, Math.floor((width + gap) / (minColumnWidth + gap)));
}

/**
 * A long list that renders only the rows near the visible part of its scrolling
 * ancestor. Every item is a list item with its position in the whole list, and the
 * row holding keyboard focus stays rendered while it is scrolled away.
 */
export function WindowedGrid<T>({
  items,
  itemKey,
  renderItem,
  minColumnWidth,
  gap,
  estimateRowHeight,
  className,
  testId,
  label,
}: WindowedGridProps<T>) {
  const list = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(0);
  const [offset, setOffset] = useState(0);
  const focusedRow = useRef<number | null>(null);

  // Where the list starts inside its scroller and how wide it is; both move with the page around it.
  useLayoutEffect(() => {
    const element = list.current;
    const parent = scrollParent(element);
    setScroller(parent);
    if (!element || !parent) return;
    const measure = () => {
      const top = element.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop;
      setOffset(Math.round(top));
      setWidth(element.clientWidth);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    if (parent.firstElementChild) observer.observe(parent.firstElementChild);
    return () => observer.disconnect();
  }, []);

  const columns = columnCount(width, minColumnWidth, gap);
  const rows = Math.ceil(items.length / columns);
  const rangeExtractor = useCallback((range: Range) => {
    const indexes = defaultRangeExtractor(range);
    const focused = focusedRow.current;
    if (focused !== null && focused < range.count && !indexes.includes(focused)) {
      indexes.push(focused);
      indexes.sort((a, b) => a - b);
    }
    return indexes;
  }, []);

  // eslint-disable-next-line react-hooks/incompatible-library -- its functions are read in this render only
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller,
    estimateSize: () => estimateRowHeight,
    overscan: 3,
    scrollMargin: offset,
    rangeExtractor,
  });

  const onFocus = (event: React.FocusEvent<HTMLDivElement>) => {
    const row = (event.target as HTMLElement).closest<HTMLElement>('[data-row]');
    focusedRow.current = row ? Number(row.dataset.row) : null;
  };

  return (
    <div
      ref={list}
      role="list"
      aria-label={label}
      data-testid={testId}
      data-windowed="true"
      className={className}
      style={{ position: 'relative', height: virtualizer.getTotalSize() }}
      onFocus={onFocus}
      onBlur={() => (focusedRow.current = null)}
    >
      {virtualizer.getVirtualItems().map((row) => {
        const first = row.index * columns;
        return (
          <div
            key={row.key}
            data-row={row.index}
            data-index={row.index}
            ref={virtualizer.measureElement}
            style={{
              position: 'absolute',
              top: 0,
              left: 0,
              width: '100%',
              transform: `translateY(${row.start - offset}px)`,
              display: 'grid',
              gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
              gap,
              paddingBottom: gap,
            }}
          >
            {items.slice(first, first + columns).map((item, column) => (
              <div key={itemKey(item)} role="listitem" aria-setsize={items.length} aria-posinset={first + column + 1} className="flex min-w-0 flex-col [&>*]:flex-1">
                {renderItem(item)}
              </div>
            ))}
          </div>
        );
      })}
    </div>
  );
}
