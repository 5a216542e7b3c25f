// A menu box fixed at a point of the window, moved up or to the left of the
// point when it would cross an edge, so that every item is inside the window.
import { useLayoutEffect, useRef, useState, type HTMLAttributes, type ReactNode } from 'react';
import { placeMenu } from '../lib/menuPlace';

export interface MenuBoxProps extends Omit<HTMLAttributes<HTMLDivElement>, 'style'> {
  x: number;
  y: number;
  children?: ReactNode;
}

export function MenuBox({ x, y, className, children, ...rest }: MenuBoxProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState({ left: x, top: y });
  // Measured before the first paint, so the menu never shows across the edge.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const place = () => {
      // Measured at the window's corner, where nothing squeezes it.
      el.style.left = '0px';
      el.style.top = '0px';
      const next = placeMenu({
        x,
        y,
        width: el.offsetWidth,
        height: el.offsetHeight,
        viewWidth: document.documentElement.clientWidth,
        viewHeight: document.documentElement.clientHeight,
      });
      el.style.left = `${next.left}px`;
      el.style.top = `${next.top}px`;
      setAt((s) => (s.left === next.left && s.top === next.top ? s : next));
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [x, y]);
  return (
    <div ref={ref} className={className ? `ctxmenu ${className}` : 'ctxmenu'} style={{ left: at.left, top: at.top }} {...rest}>
      {children}
    </div>
  );
}
