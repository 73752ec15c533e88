import { NotBuiltYet } from "../placeholder";

export default function UvStudio() {
  return <NotBuiltYet />;
}
