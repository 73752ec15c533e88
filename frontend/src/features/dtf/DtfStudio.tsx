import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function DtfStudio() {
  return <NotBuiltYet />;
}
