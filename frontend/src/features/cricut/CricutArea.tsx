import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function CricutArea() {
  return <NotBuiltYet />;
}
