// Writes under one key leave one after another, in the order they were made. The back end serves
// calls on several threads, so two writes of one setting in flight together could be applied in
// either order and leave the older value stored.

/** A function that runs `send` once every earlier write under `key` has settled (either way). */
export type OrderedWrites = <T>(key: string, send: () => Promise<T>) => Promise<T>;

export function orderedWrites(): OrderedWrites {
  const last = new Map<string, Promise<void>>();
  return <T>(key: string, send: () => Promise<T>): Promise<T> => {
    const before = last.get(key) ?? Promise.resolve();
    const write = before.then(send);
    const settled = write.then(
      () => undefined,
      () => undefined,
    );
    last.set(key, settled);
    void settled.then(() => {
      if (last.get(key) === settled) last.delete(key);
    });
    return write;
  };
}
