import { NotBuiltYet } from "../placeholder";

export default function DtfStudio() {
  return <NotBuiltYet />;
}
