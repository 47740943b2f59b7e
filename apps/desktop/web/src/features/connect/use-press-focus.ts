// Where the keyboard focus goes once Start or Stop is answered. The browser drops the focus
// to the page body when it disables the pressed button, and the next Tab would then start
// past the button that takes its place.

import { useEffect, useRef, useState } from "react";

export function usePressFocus() {
  /** The Start or Stop button, whichever is shown. */
  const buttonRef = useRef<HTMLButtonElement>(null);
  /** The action's error line, while it is shown. */
  const refusalRef = useRef<HTMLParagraphElement>(null);
  const [answer, setAnswer] = useState<{ ok: boolean } | null>(null);

  useEffect(() => {
    if (answer === null) return;
    const active = document.activeElement;
    // The user went on while the press was answered: the focus stays where they put it.
    if (active !== null && active !== document.body && active !== buttonRef.current) return;
    // After a refusal the refusal is what to read next, and Start may stand disabled (the
    // check blocks); from the text Tab goes on to Advanced, Shift+Tab back to the controls.
    const target = answer.ok ? buttonRef.current : (refusalRef.current ?? buttonRef.current);
    target?.focus();
  }, [answer]);

  return {
    buttonRef,
    refusalRef,
    /** Call with the action's outcome once its answer is shown. */
    answered: (ok: boolean) => setAnswer({ ok }),
  };
}
