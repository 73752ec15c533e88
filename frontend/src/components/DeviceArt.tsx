// Line drawings of the device kinds on a 24 × 24 view box: the model pictures of machine cards and rows.
import type { ReactNode } from "react";

export type DeviceArtKind =
  | "garment"
  | "film"
  | "flatbed"
  | "laser"
  | "cutter"
  | "embroidery"
  | "threeD"
  | "design"
  | "queue"
  | "generic";

const drawings: Record<DeviceArtKind, { title: string; shape: ReactNode }> = {
  garment: {
    title: "Garment printer",
    shape: (
      <>
        <rect x="3" y="5" width="18" height="8" rx="1.5" />
        <path d="M8 13v3h8v-3M7 16h10l1 4H6z" />
        <path d="M6 9h4" />
      </>
    ),
  },
  film: {
    title: "Film printer",
    shape: (
      <>
        <rect x="2" y="7" width="20" height="7" rx="1.5" />
        <circle cx="6" cy="10.5" r="1.5" />
        <path d="M8 14v6h8v-6M10 17h4" />
      </>
    ),
  },
  flatbed: {
    title: "Flatbed printer",
    shape: (
      <>
        <path d="M3 17h18v3H3z" />
        <path d="M5 17V8h14v9" />
        <path d="M9 8v3h6V8M8 14h8" />
      </>
    ),
  },
  laser: {
    title: "Laser",
    shape: (
      <>
        <rect x="3" y="4" width="18" height="16" rx="1.5" />
        <path d="M3 8h18M12 8v5" />
        <path d="M12 15l-2 2M12 15l2 2M12 15v2" />
      </>
    ),
  },
  cutter: {
    title: "Cutter",
    shape: (
      <>
        <rect x="2" y="8" width="20" height="6" rx="1.5" />
        <path d="M11 14l1 3 1-3M4 18h16" />
      </>
    ),
  },
  embroidery: {
    title: "Embroidery machine",
    shape: (
      <>
        <path d="M4 20V6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v4H9v10z" />
        <path d="M14 10v4M12 20h8" />
        <circle cx="14" cy="16" r="1" />
      </>
    ),
  },
  threeD: {
    title: "3D printer",
    shape: (
      <>
        <path d="M4 3v18M20 3v18M4 6h16" />
        <path d="M10 6v3h4V6M11 9l1 2 1-2" />
        <path d="M7 18h10M9 18v-3h6v3" />
      </>
    ),
  },
  design: {
    title: "Design",
    shape: (
      <>
        <rect x="3" y="3" width="18" height="18" rx="1.5" />
        <path d="M7 17l4-8 3 5 2-3 2 6z" />
        <circle cx="8" cy="7.5" r="1.5" />
      </>
    ),
  },
  queue: {
    title: "Print queue",
    shape: (
      <>
        <path d="M6 9V3h12v6" />
        <rect x="3" y="9" width="18" height="8" rx="1.5" />
        <path d="M7 15h10v6H7z" />
      </>
    ),
  },
  generic: {
    title: "Machine",
    shape: (
      <>
        <rect x="3" y="5" width="18" height="12" rx="1.5" />
        <path d="M7 21h10M12 17v4M7 9h6" />
      </>
    ),
  },
};

/** The drawing of a device kind; nothing for no kind. */
export function DeviceArt({ kind, size = 24 }: { kind: DeviceArtKind | null; size?: number }) {
  if (!kind) return null;
  const { title, shape } = drawings[kind];
  return (
    <svg
      className="device-art"
      role="img"
      aria-label={title}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
      data-kind={kind}
    >
      <title>{title}</title>
      {shape}
    </svg>
  );
}
