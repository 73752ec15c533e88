// "What are you working on?": the dialog in which the owner picks the kind of work and the machine the
// session is for. It reads only this app's own records (settings, print history, laser jobs); no
// machine is contacted while choosing.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import { DeviceArt } from "../../components/DeviceArt";
import { Icon } from "../../components/Icon";
import { Modal } from "../../components/Modal";
import type { DeviceGroupId } from "../../model/deviceList";
import type { SupportRequest } from "../../model/supportRequest";
import { useApp } from "../../store/appStore";
import { SupportForm } from "../../components/SupportForm";
import type { LineupEntry } from "../operate";
import type { ResearchRow } from "./research";
import { researchFamily } from "./research";
import { ResearchList } from "./ResearchList";
import type { Category, ChooserEntry } from "./chooserModel";
import {
  artKinds,
  badges,
  capabilityChip,
  catalogueMatches,
  categoriesOf,
  categoryCount,
  chooserEntry,
  countText,
  entryLabel,
  gridColumns,
  groupFamilies,
  groupResearch,
  matchesEntry,
  recognisedDevices,
  toneIcons,
  unselectableText,
} from "./chooserModel";
import type { ChooserStart } from "./state";
import "./chooser.css";

export default function DeviceChooser() {
  const [loaded, setLoaded] = useState<ChooserStart | null>(null);
  const readStart = useApp((s) => s.readChooserStart);
  useEffect(() => {
    let live = true;
    void readStart().then((l) => live && setLoaded(l));
    return () => {
      live = false;
    };
  }, [readStart]);
  return loaded ? <ChooserDialog loaded={loaded} /> : null;
}

const narrowQuery = "(max-width: 760px)";
function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.matchMedia(narrowQuery).matches);
  useEffect(() => {
    const m = window.matchMedia(narrowQuery);
    const on = () => setNarrow(m.matches);
    m.addEventListener("change", on);
    return () => m.removeEventListener("change", on);
  }, []);
  return narrow;
}

type Prefill = Partial<Pick<SupportRequest, "family" | "manufacturer" | "model">>;

function ChooserDialog({ loaded }: { loaded: ChooserStart }) {
  const confirmEntry = useApp((s) => s.confirmDeviceEntry);
  const setChooserOpen = useApp((s) => s.setChooserOpen);
  const setDiscoveryOpen = useApp((s) => s.setDiscoveryOpen);
  const report = useApp((s) => s.hardwareReport);
  const categories = useMemo(() => categoriesOf(loaded.offered), [loaded.offered]);
  const remembered = categories.flatMap((c) => c.entries).find((e) => e.id === loaded.rememberedId);
  const [openGroup, setOpenGroup] = useState<DeviceGroupId | null>(remembered?.group.id ?? null);
  const [selected, setSelected] = useState<string | null>(remembered?.selectable ? remembered.id : null);
  const [query, setQuery] = useState("");
  const [skipNext, setSkipNext] = useState(loaded.skip);
  // The request form is built once per prefill (`key`): from a research row or a group's button, or,
  // when the user opens the block by hand, from the search as it stood then (`query`).
  const [support, setSupport] = useState<{ open: boolean; prefill: Prefill; key: number; query: string }>({
    open: false,
    prefill: {},
    key: 0,
    query: "",
  });
  const supportRef = useRef<HTMLDetailsElement>(null);
  const narrow = useNarrow();

  const category = categories.find((c) => c.group.id === openGroup) ?? null;
  // The shop's own machines in the device list's order.
  const quick = useMemo(
    () => loaded.offered.map(chooserEntry).filter((e) => e.quickStart && e.selectable),
    [loaded.offered],
  );
  const visible = category ? category.entries.filter((e) => matchesEntry(e, query)) : [];
  const chosen = visible.find((e) => e.id === selected && e.selectable) ?? null;
  const catalogue = catalogueMatches(query, openGroup);

  const openCategory = (c: Category, select?: string) => {
    setOpenGroup(c.group.id);
    setQuery("");
    const selectable = c.entries.filter((e) => e.selectable);
    setSelected(select ?? (selectable.length === 1 ? selectable[0]!.id : null));
  };
  const back = () => {
    setOpenGroup(null);
    setQuery("");
    setSelected(null);
  };
  const requestSupport = (prefill: Prefill) => {
    setSupport((s) => ({ ...s, open: true, prefill, key: s.key + 1 }));
    requestAnimationFrame(() => supportRef.current?.scrollIntoView({ behavior: "smooth", block: "start" }));
  };
  const fromRow = (row: ResearchRow) =>
    requestSupport({ manufacturer: row.brand, model: row.model, family: researchFamily[row.category] });
  const dismiss = () => {
    if (loaded.dismissable) setChooserOpen(false);
  };
  const addPrinter = () => {
    setChooserOpen(false);
    setDiscoveryOpen(true);
  };

  const footerNote = !chosen
    ? query && visible.length === 0
      ? "No workspace matches. Clear the search or pick a category."
      : !category
        ? "Choose a category to view its devices."
        : "Choose a workflow to continue."
    : null;

  const cardInTabOrder = '.chooser__entry[tabindex="0"]';
  const initialFocus = remembered?.selectable
    ? `[data-entry-id="${remembered.id}"]`
    : openGroup
      ? cardInTabOrder
      : quick.length
        ? ".chooser__quick"
        : ".chooser__category";

  // Opening a category puts focus on the card in the tab order (the selected one, else the first), so the
  // keyboard goes on from the cards to Continue; going back puts it on the category just left.
  const body = useRef<HTMLDivElement>(null);
  const shownGroup = useRef(openGroup);
  useLayoutEffect(() => {
    const left = shownGroup.current;
    shownGroup.current = openGroup;
    if (left === openGroup || !body.current) return;
    const target = openGroup
      ? body.current.querySelector<HTMLElement>(cardInTabOrder)
      : (body.current.querySelector<HTMLElement>(`.chooser__category[data-group-id="${left}"]`) ??
        body.current.querySelector<HTMLElement>(".chooser__quick, .chooser__category"));
    target?.focus();
  }, [openGroup]);

  return (
    <Modal label="What are you working on?" className="chooser" onClose={dismiss} initialFocus={initialFocus}>
      <div className="chooser__head">
        <h2>What are you working on?</h2>
        <p>
          Pick the kind of work you do, then your machine. Nothing is connected yet, and this list does not
          check what is plugged in — the machine is only contacted later, when you print.
        </p>
        {loaded.note && <p className="chooser__warning">{loaded.note}</p>}
      </div>
      <div className="chooser__body" ref={body}>
        {!category ? (
          <>
            {quick.length > 0 && (
              <section aria-labelledby="chooser-quick">
                <h3 id="chooser-quick">Your machines</h3>
                <div className="chooser__quick-list">
                  {quick.map((e) => (
                    <button
                      key={e.id}
                      type="button"
                      className="chooser__quick"
                      onClick={() =>
                        openCategory(
                          categories.find((c) => c.group.id === e.group.id)!,
                          e.id,
                        )
                      }
                    >
                      <DeviceArt kind={artKinds[e.art]} size={32} />
                      <span className="chooser__card-text">
                        <strong>{e.title}</strong>
                        <span>{e.summary}</span>
                      </span>
                      <Icon name="arrow" />
                    </button>
                  ))}
                </div>
                <h3>Or start something new</h3>
              </section>
            )}
            <div
              className="chooser__grid"
              style={{
                gridTemplateColumns: `repeat(${gridColumns(categories.length, narrow)}, minmax(0, 1fr))`,
              }}
            >
              {categories.map((c) => (
                <button
                  key={c.group.id}
                  type="button"
                  className="chooser__category"
                  data-group-id={c.group.id}
                  onClick={() => openCategory(c)}
                >
                  <DeviceArt kind={artKinds[c.entries[0]!.art]} size={32} />
                  <strong>{c.group.title}</strong>
                  <span>{c.group.blurb}</span>
                  <span className="muted">{categoryCount(c)}</span>
                </button>
              ))}
            </div>
            <ResearchList onRequestSupport={fromRow} />
          </>
        ) : (
          <>
            <div className="chooser__toolbar">
              <button type="button" className="button" onClick={back}>
                ← All categories
              </button>
              <button type="button" className="button" onClick={addPrinter}>
                Add a printer
              </button>
            </div>
            <div className="chooser__search">
              <input
                type="search"
                aria-label="Search workspaces and machines…"
                placeholder="Search workspaces and machines…"
                value={query}
                onChange={(e) => setQuery(e.target.value)}
              />
              {query && (
                <span className="muted" role="status">
                  {countText(visible.length, "workspace")}
                  {catalogue.length > 0 && `, ${countText(catalogue.length, "machine")} in the catalogue`}
                </span>
              )}
            </div>
            <GroupBlock category={category} onRequestSupport={requestSupport} onRow={fromRow} />
            {visible.length === 0 ? (
              <p className="muted">
                {query
                  ? "No workspace in this category matches the search."
                  : "No workflows were supplied to this chooser. Nothing can be started from here."}
              </p>
            ) : (
              <EntryCards
                entries={visible}
                selected={selected}
                onSelect={setSelected}
                onConfirm={(id) => void confirmEntry(id, skipNext)}
              />
            )}
            {chosen?.technical && (
              <details className="chooser__technical">
                <summary>Technical details — {chosen.title}</summary>
                <p>{chosen.technical}</p>
              </details>
            )}
            {catalogue.length > 0 && <CatalogueMatches entries={catalogue} />}
          </>
        )}
        <details
          ref={supportRef}
          className="chooser__support"
          open={support.open}
          onToggle={(e) => {
            const open = (e.target as HTMLDetailsElement).open;
            const searched = query.trim();
            setSupport((s) => {
              if (s.open === open) return s;
              // Opened by hand after the search changed: a new form with the search as the model.
              // (A form the user already filled in for the same search is kept as it is.)
              if (open && Object.keys(s.prefill).length === 0 && searched !== s.query)
                return { ...s, open, key: s.key + 1, query: searched };
              return { ...s, open };
            });
          }}
        >
          <summary>Don&apos;t see your machine? Request support for it</summary>
          <SupportForm
            key={support.key}
            report={report}
            initial={
              Object.keys(support.prefill).length
                ? support.prefill
                : support.query
                  ? { model: support.query }
                  : {}
            }
          />
        </details>
      </div>
      {category && (
        <div className="chooser__footer">
          <label className="chooser__skip">
            <input type="checkbox" checked={skipNext} onChange={(e) => setSkipNext(e.target.checked)} />
            <span>
              Start here next time — don&apos;t ask again
              <span className="muted chooser__hint">
                Skips this question the next time the app is opened.
              </span>
            </span>
          </label>
          {footerNote && <span className="muted chooser__footer-note">{footerNote}</span>}
          {loaded.dismissable && (
            <button type="button" className="button" onClick={dismiss}>
              Keep current workspace
            </button>
          )}
          <button
            type="button"
            className="button button--primary"
            disabled={!chosen}
            onClick={() => chosen && void confirmEntry(chosen.id, skipNext)}
          >
            Continue
          </button>
        </div>
      )}
    </Modal>
  );
}

function GroupBlock({
  category,
  onRequestSupport,
  onRow,
}: {
  category: Category;
  onRequestSupport: (prefill: Prefill) => void;
  onRow: (row: ResearchRow) => void;
}) {
  const { group } = category;
  const devices = recognisedDevices(group.id);
  const research = groupResearch[group.id];
  return (
    <section className="chooser__group" aria-label={group.title}>
      <div className="chooser__group-head">
        <DeviceArt kind={artKinds[category.entries[0]!.art]} size={32} />
        <div>
          <h3>{group.title}</h3>
          <p className="muted">{group.blurb}</p>
        </div>
      </div>
      {devices.length > 0 && (
        <details className="chooser__devices">
          <summary>Browse {devices.length} recognized devices</summary>
          <ul>
            {devices.slice(0, 12).map((d) => (
              <CatalogueItem key={d.id} entry={d} />
            ))}
          </ul>
          {devices.length > 12 && (
            <p className="muted">Use search above to find every model in this category.</p>
          )}
        </details>
      )}
      {group.id !== "NO_MACHINE" && (
        <button
          type="button"
          className="button chooser__ask"
          onClick={() => onRequestSupport({ family: groupFamilies[group.id][0] ?? "UNSURE" })}
        >
          Your machine not listed? Request support for it
        </button>
      )}
      {research.length > 0 && <ResearchList categories={research} onRequestSupport={onRow} />}
    </section>
  );
}

function CatalogueItem({ entry }: { entry: LineupEntry }) {
  const chip = capabilityChip(entry.supportLevel, entry.verification, false);
  return (
    <li className="chooser__device">
      <span>
        {entry.manufacturer} {entry.model}
        {entry.legacy && " · legacy"}
      </span>
      <span className={`chooser__chip chooser__chip--${chip.style}`} title={chip.title}>
        <Icon name={chip.icon} size={12} /> {chip.text}
      </span>
    </li>
  );
}

function CatalogueMatches({ entries }: { entries: LineupEntry[] }) {
  return (
    <section className="chooser__catalogue" aria-labelledby="chooser-catalogue">
      <h3 id="chooser-catalogue">Machines in the catalogue</h3>
      <p className="muted">
        These are machines this app knows about. They are not workspaces you can open — the badges say what
        support each one has.
      </p>
      <ul>
        {entries.map((e) => (
          <CatalogueItem key={e.id} entry={e} />
        ))}
      </ul>
    </section>
  );
}

function EntryCards({
  entries,
  selected,
  onSelect,
  onConfirm,
}: {
  entries: ChooserEntry[];
  selected: string | null;
  onSelect: (id: string) => void;
  onConfirm: (id: string) => void;
}) {
  const [focused, setFocused] = useState<string | null>(null);
  const refs = useRef(new Map<string, HTMLDivElement>());
  const current =
    entries.find((e) => e.id === focused) ?? entries.find((e) => e.id === selected) ?? entries[0]!;

  const move = (event: ReactKeyboardEvent, from: number) => {
    const last = entries.length - 1;
    const to =
      event.key === "ArrowRight" || event.key === "ArrowDown"
        ? from === last
          ? 0
          : from + 1
        : event.key === "ArrowLeft" || event.key === "ArrowUp"
          ? from === 0
            ? last
            : from - 1
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? last
              : null;
    if (to === null) {
      if ((event.key === " " || event.key === "Enter") && entries[from]!.selectable) {
        event.preventDefault();
        onSelect(entries[from]!.id);
      }
      return;
    }
    event.preventDefault();
    const target = entries[to]!;
    setFocused(target.id);
    refs.current.get(target.id)?.focus();
  };

  return (
    <div className="chooser__entries" role="radiogroup" aria-label="Device or workflow">
      {entries.map((e, i) => {
        const badge = badges[e.availability];
        const chip = e.supportLevel ? capabilityChip(e.supportLevel, e.verification, true) : null;
        const why = unselectableText(e);
        return (
          <div
            key={e.id}
            ref={(el) => {
              if (el) refs.current.set(e.id, el);
              else refs.current.delete(e.id);
            }}
            role="radio"
            aria-checked={selected === e.id}
            aria-disabled={!e.selectable}
            aria-label={entryLabel(e)}
            tabIndex={e.id === current.id ? 0 : -1}
            data-entry-id={e.id}
            className={`chooser__entry ${selected === e.id ? "is-selected" : ""} ${e.selectable ? "" : "is-inert"}`}
            onFocus={() => setFocused(e.id)}
            onKeyDown={(event) => move(event, i)}
            onClick={() => e.selectable && onSelect(e.id)}
            onDoubleClick={() => e.selectable && onConfirm(e.id)}
          >
            <div className="chooser__entry-top">
              <DeviceArt kind={artKinds[e.art]} size={28} />
              <span className={`chooser__badge chooser__badge--${badge.tone}`}>
                <Icon name={toneIcons[badge.tone]} size={12} /> {badge.label}
              </span>
              {chip && (
                <span className={`chooser__chip chooser__chip--${chip.style}`} title={chip.title}>
                  <Icon name={chip.icon} size={12} /> {chip.text}
                </span>
              )}
            </div>
            <strong>{e.title}</strong>
            <span>{e.summary}</span>
            {why && <span className="chooser__why">{why}</span>}
            {selected === e.id ? (
              <span className="chooser__note">{e.note}</span>
            ) : (
              <span className="muted">Select to read more</span>
            )}
          </div>
        );
      })}
    </div>
  );
}
