// The artwork library the UV studio shares with the sublimation studio.
export { StudioLibrary } from "./StudioLibrary";
