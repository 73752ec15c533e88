// The CREATE area: the design canvas on the active platen's printable area over the garment, with
// "Use this design" sending the flattened design to Print.
import { actions } from "../../actions/actions";
import { DesignCanvas, designUseActionId } from "../design";

const useDesign = () => void actions.perform(designUseActionId);

export default function CreateTabs() {
  return (
    <div className="create-area">
      <DesignCanvas showGarment onUseDesign={useDesign} />
    </div>
  );
}
