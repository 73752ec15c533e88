import { NotBuiltYet } from "../placeholder";
import { useFilmTools } from "../print";

export default function DtfStudio() {
  const setOpen = useFilmTools((s) => s.setOpen);
  return (
    <NotBuiltYet>
      <button type="button" onClick={() => setOpen(true, false)}>
        Build Gang Sheet
      </button>
    </NotBuiltYet>
  );
}
