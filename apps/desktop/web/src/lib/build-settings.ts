// Build settings shared with the native update check (same defaults as the CMake cache).

export const siteBase = "https://zantry.example";
export const downloadBase = "https://downloads.zantry.example";

export const productPageUrl = `${siteBase}/zantry`;
export const defaultPackageUrl = `${downloadBase}/zantry/macos-arm64/latest.dmg`;
