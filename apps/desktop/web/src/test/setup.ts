import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { followBrowserFocus } from "./browser-focus";

// findBy and waitFor bound patience, not speed: a loaded machine renders slowly.
configure({ asyncUtilTimeout: 30_000 });

followBrowserFocus(document);

afterEach(() => cleanup());
