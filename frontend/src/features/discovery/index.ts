// The printer discovery wizard and its add-a-machine step.
export { DiscoveryWizard } from "./DiscoveryWizard";
