// Order statuses, order lines and their totals.
import type { OrderItemData, OrderStatus } from "../../api/records.gen";

export type BadgeStyle = "neutral" | "info" | "accent" | "ok" | "warning";

export const orderStatuses: { status: OrderStatus; label: string; style: BadgeStyle }[] = [
  { status: "NEW", label: "New", style: "neutral" },
  { status: "IN_PROGRESS", label: "In progress", style: "info" },
  { status: "READY", label: "Ready", style: "accent" },
  { status: "DELIVERED", label: "Delivered", style: "ok" },
  { status: "CANCELED", label: "Canceled", style: "neutral" },
];

export const statusInfo = (status: OrderStatus) => orderStatuses.find((s) => s.status === status)!;

export const isClosed = (status: OrderStatus): boolean => status === "DELIVERED" || status === "CANCELED";

const forward: Partial<Record<OrderStatus, OrderStatus>> = {
  NEW: "IN_PROGRESS",
  IN_PROGRESS: "READY",
  READY: "DELIVERED",
};

/** The one status an order may move on to, or null for a closed order. */
export const nextStatus = (status: OrderStatus): OrderStatus | null => forward[status] ?? null;

export type ItemDraft = {
  id: string;
  description: string;
  quantity: string;
  unitPrice: string;
  jobId: string | null;
  substrateId: string | null;
};

export type ItemParse = { ok: true; item: OrderItemData } | { ok: false; error: string };

/** Checks the item editor's texts and makes the record to save. */
export function parseItemDraft(draft: ItemDraft, orderId: string): ItemParse {
  if (!draft.description.trim()) return { ok: false, error: "Item description must not be empty." };
  const quantity = parseInt(draft.quantity.trim(), 10);
  if (!Number.isFinite(quantity) || quantity < 1)
    return { ok: false, error: "Item quantity must be a whole number of 1 or more." };
  let unitPrice: number | null = null;
  const priceText = draft.unitPrice.trim();
  if (priceText) {
    unitPrice = priceText === "" ? NaN : Number(priceText.replace(",", "."));
    if (!Number.isFinite(unitPrice) || unitPrice < 0)
      return { ok: false, error: "Unit price must be a non-negative number, or empty for no price." };
  }
  return {
    ok: true,
    item: {
      id: draft.id,
      orderId,
      description: draft.description,
      quantity,
      unitPrice,
      substrateId: draft.substrateId,
      jobId: draft.jobId,
      createdAt: "",
    },
  };
}

const hasPrice = (item: OrderItemData): item is OrderItemData & { unitPrice: number } =>
  typeof item.unitPrice === "number" && Number.isFinite(item.unitPrice);

export const lineTotal = (item: OrderItemData): number | null =>
  hasPrice(item) ? item.quantity * item.unitPrice : null;

export type OrderTotal = { total: number | null; partial: boolean };

export function orderTotal(items: OrderItemData[]): OrderTotal {
  const priced = items.filter(hasPrice);
  return {
    total: priced.length ? priced.reduce((sum, i) => sum + i.quantity * i.unitPrice, 0) : null,
    partial: priced.length > 0 && priced.length < items.length,
  };
}

export const money = (n: number): string => n.toFixed(2);
