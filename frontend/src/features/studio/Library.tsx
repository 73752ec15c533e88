// The studio library: import, search, a row of file-type choices and one card per artwork, the
// first cards only until the operator asks for all. Each studio says which facts its cards show and
// whether its file types filter the list.
import type { ReactNode } from "react";
import { useMemo, useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl, openFileDialog } from "../../store/platform";
import { libraryKinds, matchesKind, searchLibrary, studioCardFacts } from "./library";

type FileFilter = { name: string; extensions: string[] };

/** Asks for artwork files and imports the chosen ones into the library. */
export async function importArtworkFiles(filters: FileFilter[]): Promise<void> {
  const paths = await openFileDialog({ multiple: true, filters, title: "Import artwork" });
  if (paths.length) await appStore.getState().importArtworkPaths(paths);
}

export function Library<K extends string>({
  kinds,
  matches,
  facts,
  onImport,
}: {
  /** The file-type choices; the first shows every file. */
  kinds: readonly K[];
  /** Whether an artwork shows under a file type; without it, a choice only marks its button. */
  matches?: (art: ArtworkRecord, kind: K) => boolean;
  /** The lines of an artwork's card under its file name. */
  facts: (art: ArtworkRecord) => ReactNode;
  onImport: () => void;
}) {
  const artwork = useApp((s) => s.artwork);
  const selectedId = useApp((s) => s.selectedArtworkId);
  const importing = useApp((s) => s.importing);
  const selectArtwork = useApp((s) => s.selectArtwork);
  const [search, setSearch] = useState("");
  const [kind, setKind] = useState<K>(kinds[0]!);
  const [all, setAll] = useState(false);
  const { shown, more } = useMemo(
    () =>
      searchLibrary(
        matches ? artwork.filter((a) => matches(a, kind)) : artwork,
        search,
        all ? Infinity : undefined,
      ),
    [artwork, matches, search, kind, all],
  );
  return (
    <section className="studio-library" aria-label="Artwork Library">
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
      <div role="group" aria-label="File type" className="studio-library__filter">
        {kinds.map((k) => (
          <button key={k} type="button" aria-pressed={kind === k} onClick={() => setKind(k)}>
            {k}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <LibraryEmptyState
          searching={search.trim() !== "" || (matches !== undefined && kind !== kinds[0])}
          libraryEmpty={artwork.length === 0}
        />
      ) : (
        <ul className="studio-library__cards">
          {shown.map((a) => (
            <li key={a.id}>
              <button
                type="button"
                className="studio-card"
                aria-pressed={a.id === selectedId}
                onClick={() => selectArtwork(a.id)}
              >
                <span className="studio-card__thumb checkerboard">
                  {a.thumbPath ? (
                    <img src={assetUrl(a.thumbPath)} alt="" loading="lazy" draggable={false} />
                  ) : null}
                </span>
                <span className="studio-card__facts">
                  <strong>{a.fileName}</strong>
                  {facts(a)}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <LibraryMore more={more} all={all} onShowAll={setAll} />
    </section>
  );
}

function formatLines(art: ArtworkRecord) {
  const f = studioCardFacts(art);
  return (
    <>
      <span>{f.px}</span>
      <span>{f.mm}</span>
      <span>{f.format}</span>
    </>
  );
}

/** The library of a studio that takes vector and PDF artwork: filtered by format, the format on each card. */
export function FormatLibrary({ onImport }: { onImport: () => void }) {
  return <Library kinds={libraryKinds} matches={matchesKind} facts={formatLines} onImport={onImport} />;
}

export function LibraryEmptyState({
  searching,
  libraryEmpty,
}: {
  searching: boolean;
  libraryEmpty: boolean;
}) {
  return (
    <p className="muted">
      {searching && !libraryEmpty
        ? "No matching artwork."
        : "No artwork yet. Import, or drop files anywhere."}
    </p>
  );
}

/**
 * Under a library list: how many more artworks match than the list shows, and the way to show them
 * all (and back to the first ones).
 */
export function LibraryMore({
  more,
  all,
  onShowAll,
}: {
  more: number;
  all: boolean;
  onShowAll: (all: boolean) => void;
}) {
  if (!all && more === 0) return null;
  return (
    <p className="muted studio-library__more" role="status">
      {all ? null : `${more} more ${more === 1 ? "artwork matches" : "artworks match"}. `}
      <button type="button" className="link" onClick={() => onShowAll(!all)}>
        {all ? "Show fewer" : "Show all"}
      </button>
    </p>
  );
}
