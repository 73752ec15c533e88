import { Modal } from "../../components/Modal";
import { SupportForm } from "../../components/SupportForm";
import type { SupportRequest } from "../../model/supportRequest";
import { useApp } from "../../store/appStore";

export function SupportDialog({
  onClose,
  family = "UNSURE",
}: {
  onClose: () => void;
  family?: SupportRequest["family"];
}) {
  const report = useApp((s) => s.hardwareReport);
  return (
    <Modal label="Request support for a machine" onClose={onClose} className="support-dialog">
      <h2>Request support for a machine</h2>
      <SupportForm initial={{ family }} report={report} />
    </Modal>
  );
}
