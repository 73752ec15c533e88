// What the store and the other slices know of the shop slice: its state and actions.
import type { CostProfile } from "../../model/costProfile";
import type {
  CustomerData,
  IccProfileRecord,
  OrderSummary,
  RenderingIntent,
  SubstrateData,
} from "../../api/records.gen";
import type { IccLinks } from "../../model/inspector";
import type { Outcome } from "../../store/slice";

export type ShopState = {
  costProfile: CostProfile;
  costProfileSaved: boolean;
  substrates: SubstrateData[];
  customers: CustomerData[];
  customersLoaded: boolean;
  customersReadFailed: boolean;
  orders: OrderSummary[];
  ordersLoaded: boolean;
  ordersReadFailed: boolean;
  selectedOrderId: string | null;
  iccProfiles: IccProfileRecord[];
};

export type ShopActions = {
  setSelectedOrder(id: string | null): void;
  /** Outside the desktop app there is nothing to read: the lists count as read, and empty. */
  treatListsAsRead(): void;
  loadCostProfile(): Promise<Outcome>;
  saveCostProfile(patch: Partial<CostProfile>): Promise<Outcome>;
  refreshSubstrates(): Promise<Outcome>;
  refreshCustomers(): Promise<Outcome>;
  refreshOrders(): Promise<Outcome>;
  refreshIccProfiles(): Promise<Outcome>;
  importIccProfileFrom(path: string): Promise<Outcome>;
  removeIccProfile(id: string): Promise<Outcome>;
  /** Stores the three "made for" links of an ICC profile together. */
  saveIccProfileLinks(id: string, links: IccLinks): Promise<Outcome>;
  /** The simulated picture's path for an artwork through a CMYK profile and back. */
  softProofArtwork(artworkId: string, iccId: string, intent: RenderingIntent): Promise<string>;
};

export type ShopSlice = ShopState & ShopActions;
