// Where the page can load a data-folder file from; null while the host serves no such files.
export const assetUrl = (path: string): string | null => (path ? null : null);
