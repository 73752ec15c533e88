import { NotBuiltYet } from "../placeholder";

export default function CameraArea() {
  return <NotBuiltYet />;
}
