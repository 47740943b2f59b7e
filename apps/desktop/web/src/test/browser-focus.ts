// The browser's focus fixup, which jsdom lacks: an element that holds the focus and is
// disabled, hidden or taken out of the page loses it to the body, as in Chromium and
// WebKit. With it the tests read document.activeElement as the page meets it.

/** jsdom's blur() ignores an element that can no longer take the focus; a removed one loses it. */
function focusBody(page: Document) {
  const spot = page.body.appendChild(page.createElement("input"));
  spot.focus();
  spot.remove();
}

function lostFocus(element: Element): boolean {
  return !element.isConnected || element.matches(":disabled") || element.closest("[hidden]") !== null;
}

export function followBrowserFocus(page: Document): MutationObserver | null {
  if (typeof MutationObserver === "undefined") return null;
  const observer = new MutationObserver(() => {
    const active = page.activeElement;
    if (active instanceof HTMLElement && active !== page.body && lostFocus(active)) focusBody(page);
  });
  observer.observe(page, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["disabled", "hidden"],
  });
  return observer;
}
