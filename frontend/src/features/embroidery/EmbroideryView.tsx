import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function EmbroideryView() {
  return <NotBuiltYet />;
}
