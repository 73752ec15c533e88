import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function AiStudio() {
  return <NotBuiltYet />;
}
