import { describe, expect, it } from "vitest";
import cmake from "../../../../../CMakeLists.txt?raw";
import { downloadBase, siteBase } from "./build-settings";

// Built without CMake, as the tests are, the front end takes the CMake cache defaults.
describe("build settings", () => {
  it.each([
    ["ZANTRY_SITE_BASE", siteBase],
    ["ZANTRY_DOWNLOAD_BASE", downloadBase],
  ])("%s is the CMake default", (name, value) => {
    expect(cmake).toContain(`set(${name} "${value}" CACHE STRING`);
  });
});
