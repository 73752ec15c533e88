import { UnitSwitch } from "./UnitSwitch";
import type { Unit } from "./units";

/** The record screens' header: the workspace name, the screen, what it is for, the unit and "Back". */
export function RecordHeader(props: {
  title: string;
  statement: string;
  onBack: () => void;
  onUnitChange?: (from: Unit, to: Unit) => void;
}) {
  return (
    <header className="cut-header">
      <div>
        <p className="cut-header__workspace">Vevizu Vezovi</p>
        <h2>{props.title}</h2>
        <p>{props.statement}</p>
      </div>
      <UnitSwitch onChange={props.onUnitChange} />
      <button type="button" className="button" onClick={props.onBack}>
        Back
      </button>
    </header>
  );
}
