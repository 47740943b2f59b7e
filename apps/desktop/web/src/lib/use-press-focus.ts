// Where the keyboard focus goes once a press is answered. A browser moves the focus of a
// control it disables to the page body, and the next Tab then starts again at the top of
// the page: every control that disables itself while its press runs hands the focus on
// through this one hook.

import { type RefObject, useCallback, useEffect, useRef, useState } from "react";

/** An element, a ref to one, or a function finding one when the focus moves. */
export type FocusTarget = HTMLElement | RefObject<HTMLElement | null> | (() => HTMLElement | null);

/** The press's outcome names what its answer shows, in order of preference. */
export type AnswerTargets<T> = (outcome: T) => FocusTarget[];

interface Pending {
  /** What held the focus when the press was made. */
  pressed: Element | null;
  /** Where the focus may go, first usable one wins; null until the answer is shown. */
  targets: FocusTarget[] | null;
}

function resolve(target: FocusTarget): HTMLElement | null {
  if (typeof target === "function") return target();
  if (target instanceof HTMLElement) return target;
  return target.current;
}

function takesFocus(element: HTMLElement | null): element is HTMLElement {
  return element !== null && element.isConnected && !element.matches(":disabled") && !element.closest("[hidden]");
}

/**
 * Returns `press(control, work, shows?)`: call it with the pressed control and the press's
 * promise (returned unchanged). Once the promise settles and its answer is drawn, the
 * focus goes to the first usable element of `shows(outcome)` (a refusal text, the entry
 * just made), else back to `control` as soon as it is enabled again. It stays where the
 * user put it when they moved it since the press.
 */
export function usePressFocus() {
  const pending = useRef<Pending | null>(null);
  // Bumped by an answer, so that the effect below runs once it is drawn.
  const [, setAnswers] = useState(0);

  // After every render: the control may be enabled only a render or two after the answer.
  useEffect(() => {
    const entry = pending.current;
    if (entry?.targets == null) return;
    const active = document.activeElement;
    if (active !== null && active !== document.body && active !== entry.pressed) {
      pending.current = null;
      return;
    }
    const target = entry.targets.map(resolve).find(takesFocus);
    if (target) {
      pending.current = null;
      target.focus();
    }
  });

  return useCallback(<T>(control: FocusTarget, work: Promise<T>, shows?: AnswerTargets<T>): Promise<T> => {
    const entry: Pending = { pressed: resolve(control) ?? document.activeElement, targets: null };
    pending.current = entry;
    const answered = (targets: FocusTarget[]) => {
      if (pending.current !== entry) return; // a later press took over
      entry.targets = [...targets, control];
      setAnswers((n) => n + 1);
    };
    work.then(
      (outcome) => answered(shows?.(outcome) ?? []),
      () => answered([]),
    );
    return work;
  }, []);
}
