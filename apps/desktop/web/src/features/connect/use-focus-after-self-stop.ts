// A server that stops by itself (a foreign server found, an address taken) turns Stop into
// Start while the user may hold the focus there; the browser drops the focus of a disabled
// button to the page body. The focus stays on the button while it can take it, else goes
// to the stop text, and from that text back to the button once the text goes.

import { type RefObject, useEffect, useRef } from "react";

function canTakeFocus(element: HTMLElement | null): element is HTMLElement {
  return element !== null && element.isConnected && !element.matches(":disabled");
}

export function useFocusAfterSelfStop(
  running: boolean,
  buttonRef: RefObject<HTMLButtonElement | null>,
  textRef: RefObject<HTMLElement | null>,
): void {
  /** Which of the two held the focus last; a focus anywhere else forgets it. */
  const held = useRef<"button" | "text" | null>(null);
  const wasRunning = useRef(running);

  useEffect(() => {
    const track = (event: FocusEvent) => {
      held.current =
        event.target === buttonRef.current ? "button" : event.target === textRef.current ? "text" : null;
    };
    document.addEventListener("focusin", track);
    return () => document.removeEventListener("focusin", track);
  }, [buttonRef, textRef]);

  // After every render: the button's state and the text come and go with the records.
  useEffect(() => {
    const stopped = wasRunning.current && !running;
    wasRunning.current = running;
    const active = document.activeElement;
    const dropped = active === null || active === document.body;
    const button = buttonRef.current;
    const text = textRef.current;
    if (stopped && held.current === "button" && !canTakeFocus(button) && text?.isConnected) text.focus();
    else if (dropped && held.current === "text" && canTakeFocus(button)) button.focus();
  });
}
