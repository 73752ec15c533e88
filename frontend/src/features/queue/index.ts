// What other features use of queue/: they import it from here, never from its files.
export { HistoryPane } from "./HistoryPane";
export { JobsPanel } from "./JobsPanel";
export { QueuePane } from "./QueuePane";
