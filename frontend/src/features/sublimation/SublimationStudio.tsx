import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function SublimationStudio() {
  return <NotBuiltYet />;
}
