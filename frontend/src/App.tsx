import { AppShell } from "./app/AppShell";
import { RenderErrorBoundary } from "./app/RenderErrorBoundary";

/** The element tree under #root: the render error boundary around the application shell. */
export function App() {
  return (
    <RenderErrorBoundary>
      <AppShell />
    </RenderErrorBoundary>
  );
}
