// What the catalogue documents about one operation on the chosen machine, as the Operations tab's
// chip and its source line (or why nobody documents it).
import type { LayerOperation } from "../../model/design/document";
import type { MachineProfile } from "./catalogue";
import type { Tone } from "./facts";
import { sourceLine } from "./facts";

export type OperationFact = { chip: string; tone: Tone; line: string | null };

export function operationFact(profile: MachineProfile | null, op: LayerOperation): OperationFact {
  if (!profile) return { chip: "No machine chosen", tone: "unknown", line: null };
  const fact = profile.operations[op];
  if (fact.state === "UNKNOWN") return { chip: "Not documented", tone: "unknown", line: fact.why };
  return {
    chip: fact.value ? "Documented yes" : "Documented no",
    tone: fact.value ? "yes" : "no",
    line: sourceLine(fact.source.url, fact.source.retrieved),
  };
}
