// Words that depend on the platform the page runs on: macOS says ⌘ and "this Mac"; Linux and the
// rest say Ctrl and "this computer".

export const isMacPlatform = (platform: string): boolean => /^mac|darwin|iphone|ipad/i.test(platform.trim());

const hostPlatform =
  typeof navigator !== "undefined" ? String(navigator.platform || navigator.userAgent || "") : "";

export const onMac = isMacPlatform(hostPlatform);

/** Desktop Linux (an Android phone reports Linux too, and is not one). */
export const isLinuxPlatform = (platform: string): boolean =>
  /linux|x11/i.test(platform) && !/android/i.test(platform);

export const onLinux = isLinuxPlatform(hostPlatform);

/** How running text names the machine the app runs on. */
export const thisMachine = onMac ? "this Mac" : "this computer";

/** A key with the platform's command modifier: "⌘K" on macOS, "Ctrl+K" elsewhere. */
export const withModifier = (key: string, mac = onMac): string => (mac ? `⌘${key}` : `Ctrl+${key}`);
