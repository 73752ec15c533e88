import { NotBuiltYet } from "../placeholder";

export default function CricutArea() {
  return <NotBuiltYet />;
}
