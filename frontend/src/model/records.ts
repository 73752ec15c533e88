// The records the front end exchanges with the back end, under the names the model code uses.
// Their shapes are generated from the back end's declarations (api/records.gen.ts).
export type {
  ColorSettings,
  InkOutput,
  InkSystem,
  JobSettings,
  JobStatus,
  MediaKind,
  Placement,
  PlatenData as Platen,
  PrintMedia,
  PrintMode,
  PrinterProfileData as PrinterProfile,
  QueueAction,
  UnderbaseSettings,
} from "../api/records.gen";
export { printModeNames as printModes } from "../api/records.gen";
