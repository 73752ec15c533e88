// What other features use of shop/: they import it from here, never from its files.
export type { ShopSlice } from "./shopSlice";
