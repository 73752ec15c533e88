// The artwork library of the UV and sublimation studios: the DTF studio's library with a type
// filter that includes SVG and PDF, sizes in whole millimetres and the format before the resolution.
import { useMemo, useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { searchLibrary } from "../dtf";
import { LibraryEmptyState, LibraryMore } from "../print";
import { libraryKinds, matchesKind, studioCardFacts } from "./sublimationModel";
import type { LibraryKind } from "./sublimationModel";

export function StudioLibrary({ onImport }: { onImport: () => void }) {
  const artwork = useApp((s) => s.artwork);
  const selectedId = useApp((s) => s.selectedArtworkId);
  const importing = useApp((s) => s.importing);
  const selectArtwork = useApp((s) => s.selectArtwork);
  const [search, setSearch] = useState("");
  const [kind, setKind] = useState<LibraryKind>("All Files");
  const [all, setAll] = useState(false);
  const { shown, more } = useMemo(
    () =>
      searchLibrary(
        artwork.filter((a) => matchesKind(a, kind)),
        search,
        all ? Infinity : undefined,
      ),
    [artwork, search, kind, all],
  );
  return (
    <section className="dtf-library" aria-label="Artwork Library">
      <header>
        <h2>Artwork Library</h2>
        <button type="button" disabled={importing} onClick={onImport}>
          {importing ? "Importing…" : "Import"}
        </button>
      </header>
      <input
        type="search"
        placeholder="Search artwork…"
        aria-label="Search artwork…"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div role="group" aria-label="File type" className="dtf-library__filter">
        {libraryKinds.map((k) => (
          <button key={k} type="button" aria-pressed={kind === k} onClick={() => setKind(k)}>
            {k}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <LibraryEmptyState
          searching={search.trim() !== "" || kind !== "All Files"}
          libraryEmpty={artwork.length === 0}
        />
      ) : (
        <ul className="dtf-library__cards">
          {shown.map((a) => (
            <li key={a.id}>
              <Card art={a} selected={a.id === selectedId} onPick={() => selectArtwork(a.id)} />
            </li>
          ))}
        </ul>
      )}
      <LibraryMore more={more} all={all} onShowAll={setAll} />
    </section>
  );
}

function Card({ art, selected, onPick }: { art: ArtworkRecord; selected: boolean; onPick: () => void }) {
  const f = studioCardFacts(art);
  return (
    <button type="button" className="dtf-card" aria-pressed={selected} onClick={onPick}>
      <span className="dtf-card__thumb checkerboard">
        {art.thumbPath ? <img src={assetUrl(art.thumbPath)} alt="" loading="lazy" draggable={false} /> : null}
      </span>
      <span className="dtf-card__facts">
        <strong>{art.fileName}</strong>
        <span>{f.px}</span>
        <span>{f.mm}</span>
        <span>{f.format}</span>
      </span>
    </button>
  );
}
