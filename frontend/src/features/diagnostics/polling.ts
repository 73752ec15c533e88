// Reads something now and again every `ms` until stopped; the Transport Log card reads the log
// this way while it is shown.
export const transportLogRefreshMs = 5000;

export function startPolling(read: () => Promise<void>, ms: number): () => void {
  void read();
  const id = setInterval(() => void read(), ms);
  return () => clearInterval(id);
}
