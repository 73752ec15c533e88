// The gang sheet builder's film price: kept as a setting, read when the builder opens and written as
// it is typed. A failure is raised as a notice; the builder goes on with the price it shows.
import type { FilmPrice } from "../../model/gangSheet";
import { filmPriceKey, filmPriceText, readFilmPrice } from "../../model/gangSheet";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";

export type GangSheetState = Record<never, never>;

export type GangSheetActions = {
  /** The stored film price, or null when it could not be read. `wanted` is asked before the failure
   *  is raised: a builder closed meanwhile has nothing to say it to. */
  loadFilmPrice(wanted: () => boolean): Promise<FilmPrice | null>;
  saveFilmPrice(price: FilmPrice): Promise<void>;
};

export type GangSheetSlice = GangSheetState & GangSheetActions;

export const initialGangSheetState = (): GangSheetState => ({});

export const gangSheetSlice: Slice<GangSheetSlice> = ({ call, notify }) => ({
  async loadFilmPrice(wanted) {
    try {
      return readFilmPrice(await call("get_setting", { key: filmPriceKey }));
    } catch (error) {
      if (wanted()) notify("error", `Saved film price could not be loaded: ${errorText(error)}`);
      return null;
    }
  },
  async saveFilmPrice(price) {
    try {
      await call("set_setting", { key: filmPriceKey, value: filmPriceText(price) });
    } catch (error) {
      notify("error", `Film price was not saved: ${errorText(error)}`);
    }
  },
});
