import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function UvStudio() {
  return <NotBuiltYet />;
}
