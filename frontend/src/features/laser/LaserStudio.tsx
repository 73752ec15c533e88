import { NotBuiltYet } from "../placeholder";

export default function LaserStudio() {
  return <NotBuiltYet />;
}
