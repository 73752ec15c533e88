import { useApp } from "../../store/appStore";
import { units } from "./units";

/** The workspace's one length unit switch; a change is remembered for next time. */
export function UnitSwitch({ onChange }: { onChange?: (from: "in" | "mm", to: "in" | "mm") => void }) {
  const unit = useApp((s) => s.cut.unit);
  const changeUnit = useApp((s) => s.cutActions.changeUnit);
  return (
    <div className="unit-switch" role="radiogroup" aria-label="Length unit">
      {units.map((u) => (
        <button
          key={u}
          type="button"
          role="radio"
          aria-checked={u === unit}
          className={`button ${u === unit ? "button--primary" : ""}`}
          onClick={() => {
            if (u === unit) return;
            onChange?.(unit, u);
            void changeUnit(u);
          }}
        >
          {u}
        </button>
      ))}
    </div>
  );
}
