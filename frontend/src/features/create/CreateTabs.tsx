import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function CreateTabs() {
  return <NotBuiltYet />;
}
