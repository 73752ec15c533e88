import { NotBuiltYet } from "../placeholder";

export default function AiStudio() {
  return <NotBuiltYet />;
}
