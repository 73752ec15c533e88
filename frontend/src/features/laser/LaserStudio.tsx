import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function LaserStudio() {
  return <NotBuiltYet />;
}
