// What the store and the other slices know of the business slice: its state and actions.
import type {
  CustomerData,
  OrderData,
  OrderItemData,
  OrderStatus,
  RipResultView,
  SubstrateData,
} from "../../api/records.gen";
import type { Outcome } from "../../store/slice";

/** A save answers the stored record when it went through. */
export type Saved<T> = { kind: "done"; record: T } | Exclude<Outcome, { kind: "done" }>;

export type BusinessState = {
  /** Items per order id, for the orders whose items were read. */
  orderItems: Record<string, OrderItemData[]>;
  /** RIP result per job id; null while asked or when nothing came back. */
  ripInfoByJob: Record<string, RipResultView | null>;
};

export type BusinessActions = {
  /** Keeps a job's RIP result, as a RIP answered it. */
  rememberRipInfo(jobId: string, result: RipResultView): void;
  /** Forgets a deleted job: its RIP result, and the order items that named it keep no link to it. */
  forgetJob(jobId: string): void;
  /** Forgets every RIP result read so far: none of them can be trusted any more. */
  forgetRipInfos(): void;
  saveSubstrateData(substrate: SubstrateData): Promise<Saved<SubstrateData>>;
  removeSubstrate(id: string): Promise<Outcome>;
  saveCustomerData(customer: CustomerData): Promise<Saved<CustomerData>>;
  removeCustomer(id: string): Promise<Outcome>;
  selectOrder(id: string | null): void;
  saveOrderData(order: OrderData): Promise<Saved<OrderData>>;
  changeOrderStatus(id: string, status: OrderStatus): Promise<Outcome>;
  removeOrder(id: string): Promise<Outcome>;
  fetchOrderItems(orderId: string): Promise<Outcome>;
  saveOrderItemData(item: OrderItemData): Promise<Saved<OrderItemData>>;
  removeOrderItem(orderId: string, itemId: string): Promise<Outcome>;
  fetchRipInfo(jobId: string): Promise<void>;
  /** `fetchRipInfo` for many jobs, landing the replies in the store a batch at a time. */
  fetchRipInfos(jobIds: readonly string[]): Promise<void>;
};

export type BusinessSlice = BusinessState & BusinessActions;
