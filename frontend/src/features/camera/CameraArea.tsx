import { NotBuiltYet } from "../placeholder/NotBuiltYet";

export default function CameraArea() {
  return <NotBuiltYet />;
}
