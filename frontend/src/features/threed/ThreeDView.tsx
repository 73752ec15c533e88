import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function ThreeDView() {
  return <NotBuiltYet />;
}
