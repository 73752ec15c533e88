// The "Printer profile" select over the shop's printer profiles: "No profiles" while there are none,
// and `placeholder` as the choice shown while none is selected.
export type ProfileSelectProps = {
  profiles: readonly { id: string; name: string }[];
  selectedId: string | null;
  placeholder: string;
  onSelect: (id: string | null) => void;
  id?: string;
};

export function ProfileSelect({ profiles, selectedId, placeholder, onSelect, id }: ProfileSelectProps) {
  const selected = profiles.some((p) => p.id === selectedId);
  return (
    <label>
      Printer profile{" "}
      <select
        id={id}
        value={selected ? (selectedId ?? "") : ""}
        disabled={profiles.length === 0}
        onChange={(e) => onSelect(e.target.value || null)}
      >
        {profiles.length === 0 ? (
          <option value="">No profiles</option>
        ) : (
          <>
            {!selected && <option value="">{placeholder}</option>}
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </>
        )}
      </select>
    </label>
  );
}
