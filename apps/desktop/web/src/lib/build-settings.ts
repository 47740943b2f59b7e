// Build settings shared with the native update check: the CMake cache values, handed to
// the front-end build (vite.config.ts).

declare const __ZANTRY_DOWNLOAD_BASE__: string;
declare const __ZANTRY_SITE_BASE__: string;

export const siteBase = __ZANTRY_SITE_BASE__;
export const downloadBase = __ZANTRY_DOWNLOAD_BASE__;

export const productPageUrl = `${siteBase}/zantry`;
export const defaultPackageUrl = `${downloadBase}/zantry/macos-arm64/latest.dmg`;
