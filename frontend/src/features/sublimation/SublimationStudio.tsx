import { NotBuiltYet } from "../placeholder";

export default function SublimationStudio() {
  return <NotBuiltYet />;
}
