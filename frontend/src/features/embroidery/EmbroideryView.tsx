import { NotBuiltYet } from "../placeholder";

export default function EmbroideryView() {
  return <NotBuiltYet />;
}
