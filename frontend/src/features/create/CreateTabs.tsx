import { NotBuiltYet } from "../placeholder";

export default function CreateTabs() {
  return <NotBuiltYet />;
}
