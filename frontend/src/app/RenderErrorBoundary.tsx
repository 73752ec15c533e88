import { Component } from "react";
import type { ErrorInfo, ReactNode } from "react";
import { renderErrorDetails } from "../model/frame";

type State = { failed: boolean; details: string };

/** Replaces the whole interface with a plain screen when rendering fails; state in memory stays. */
export class RenderErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false, details: "" };

  static getDerivedStateFromError(error: unknown): State {
    return { failed: true, details: renderErrorDetails(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Quorvex render error:", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="render-error" role="alert">
        <h1>Something went wrong</h1>
        <p>
          Quorvex hit an unexpected problem showing this screen. Your saved designs and jobs are kept. Reload
          to carry on.
        </p>
        <div className="render-error__actions">
          <button type="button" className="button button--primary" onClick={() => window.location.reload()}>
            Reload
          </button>
          <button
            type="button"
            className="button"
            onClick={() => {
              navigator.clipboard?.writeText(this.state.details).catch(() => {});
            }}
          >
            Copy details
          </button>
        </div>
        <p className="render-error__details">{this.state.details}</p>
      </div>
    );
  }
}
