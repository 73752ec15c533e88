// The film tools' dialog state: the gang sheet builder (open, and whether it lays designs on the
// platen rather than on a film sheet) and the split-into-tiles request.
import { create } from "zustand";
import type { Placement } from "../../model/records";

export type TileRequest = {
  artworkId: string;
  widthMm: number;
  heightMm: number;
  rotationDeg: number;
  mirrored: boolean;
  /** Tiles are printed on the platen in every mode but DTF, where they go on film. */
  onPlaten: boolean;
};

type FilmTools = {
  open: boolean;
  onPlaten: boolean;
  tile: TileRequest | null;
  setOpen(open: boolean, onPlaten?: boolean): void;
  setTile(tile: TileRequest | null): void;
};

export const useFilmTools = create<FilmTools>()((set) => ({
  open: false,
  onPlaten: false,
  tile: null,
  setOpen: (open, onPlaten = false) => set({ open, onPlaten }),
  setTile: (tile) => set({ tile }),
}));

export const tileRequestFor = (artworkId: string, p: Placement, mode: string): TileRequest => ({
  artworkId,
  widthMm: p.widthMm,
  heightMm: p.heightMm,
  rotationDeg: p.rotationDeg,
  mirrored: p.mirrored,
  onPlaten: mode !== "DTF",
});
