import { NotBuiltYet } from "../placeholder";

export default function ThreeDView() {
  return <NotBuiltYet />;
}
