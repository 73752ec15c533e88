// The Vevizu Vezovi tab: what the craft library holds, read in parallel, and the way into the cut
// workspace.
import { useEffect, useState } from "react";
import { thisMachine } from "../../model/platformText";
import { appStore } from "../../store/appStore";
import type { Reading } from "../../store/slice";

type Count = { kind: "reading" } | { kind: "count"; n: number } | { kind: "failed"; text: string };

const countOf = (r: Reading<number>): Count => (r.kind === "done" ? { kind: "count", n: r.value } : r);

function Counter({ label, count }: { label: string; count: Count }) {
  return (
    <div className="vevizu-counter" data-counter={label}>
      <span className="muted">{label}</span>
      {count.kind === "reading" ? (
        <>
          <strong>Reading…</strong>
          <span className="muted">Reading the craft library</span>
        </>
      ) : count.kind === "count" ? (
        <>
          <strong>{count.n.toLocaleString()}</strong>
          <span className="muted">{`In ${thisMachine}'s craft library`}</span>
        </>
      ) : (
        <>
          <strong>Not known</strong>
          <span className="muted">Could not read the craft library</span>
          <span>{`Not known: ${count.text}`}</span>
        </>
      )}
    </div>
  );
}

export function VevizuTab() {
  const reading: Count = { kind: "reading" };
  const [counts, setCounts] = useState<[Count, Count, Count]>([reading, reading, reading]);
  useEffect(() => {
    let alive = true;
    void appStore
      .getState()
      .countCraftLibrary()
      .then((c) => alive && setCounts([countOf(c[0]), countOf(c[1]), countOf(c[2])]));
    return () => void (alive = false);
  }, []);
  return (
    <section className="vevizu-tab" aria-labelledby="vevizu-title">
      <p className="kicker">CUT-FILE PREPARATION</p>
      <h2 id="vevizu-title">Vevizu Vezovi</h2>
      <p>
        Prepare cut files for vinyl, paper and iron-on: bring in an SVG, check it before it is cut, mirror it
        for heat transfer and keep every version of the project.
      </p>
      <button type="button" className="button primary" onClick={() => appStore.getState().setArea("CRICUT")}>
        Open Vevizu Vezovi
      </button>
      <div className="vevizu-counters">
        <Counter label="Projects" count={counts[0]} />
        <Counter label="Materials" count={counts[1]} />
        <Counter label="Saved machines" count={counts[2]} />
      </div>
      <div className="vevizu-cards">
        <article>
          <h3>SVG in and out</h3>
          <p>Open an SVG as a project and export a checked SVG that cutting software reads.</p>
        </article>
        <article>
          <h3>Cut preflight</h3>
          <p>
            Finds open and broken outlines, doubled lines and pieces too small to weed before anything is cut.
          </p>
        </article>
        <article>
          <h3>Mirroring for heat transfer</h3>
          <p>Heat-transfer vinyl is cut from the back; the project says when a cut must be mirrored.</p>
        </article>
        <article>
          <h3>Versioned projects</h3>
          <p>Every save keeps a version you can go back to.</p>
        </article>
      </div>
      <aside>
        <h3>How cutting works</h3>
        <p>
          This app does not send commands to a Cricut. Export the checked SVG and open it in Cricut Design
          Space to choose pressure, blade, mat, and start the cut.
        </p>
      </aside>
    </section>
  );
}
