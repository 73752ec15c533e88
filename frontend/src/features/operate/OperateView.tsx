import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function OperateView() {
  return <NotBuiltYet />;
}
