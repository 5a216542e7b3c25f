// Changes a form control the way a user does, so React hears the change.
import { act } from 'react';

// React tracks the value it last set; the prototype's setter goes past that.
function setterOf(el: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement): (v: string) => void {
  const proto = Object.getPrototypeOf(el) as object;
  return (v) => Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, v);
}

/** Types text into an input or text area, replacing what it held. */
export function typeInto(el: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  act(() => {
    setterOf(el)(text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** Chooses an option of a select by its value. */
export function choose(el: HTMLSelectElement, value: string): void {
  act(() => {
    setterOf(el)(value);
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

/** Clicks a check box. */
export function toggle(el: HTMLInputElement): void {
  act(() => el.click());
}
