// The Camera workspace as the frame shows it: the camera feature's workspace with the AI feature's
// shirt rescue card in the panel's slot, so neither feature reaches into the other for it.
import { RescueCard } from "../features/ai";
import CameraArea from "../features/camera/CameraArea";

export default function CameraWorkspace() {
  return <CameraArea rescue={(slot) => <RescueCard slot={slot} title="Rescue this shirt (AI)" />} />;
}
