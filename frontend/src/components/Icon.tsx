// Small outline marks for the chrome. Each key is an icon name used by the workspace registry.
const paths: Record<string, string> = {
  design: "M3 13l3-1 7-7-2-2-7 7-1 3zM10 4l2 2",
  printLab: "M3 3h10v10H3zM5 9l2-2 2 2 2-3",
  camera: "M2 5h3l1-2h4l1 2h3v8H2zM8 11a2 2 0 1 0 0-4 2 2 0 0 0 0 4",
  ai: "M8 2l1.5 4.5L14 8l-4.5 1.5L8 14l-1.5-4.5L2 8l4.5-1.5z",
  print: "M4 6V2h8v4M4 11H2V6h12v5h-2M4 9h8v5H4z",
  garment: "M5 2L2 4l1 3 2-1v8h6V6l2 1 1-3-3-2c0 1-1 2-3 2S5 3 5 2z",
  dtf: "M3 2h10v12H3zM5 5h6M5 8h6M5 11h3",
  uv: "M2 12h12M4 12V8h8v4M8 2v3M4 4l1.5 1.5M12 4l-1.5 1.5",
  cut: "M4 4a2 2 0 1 0 0 .1M4 12a2 2 0 1 0 0 .1M6 5l8 7M6 11l8-7",
  laser: "M8 2v7M5 14h6M8 9l-3 3M8 9l3 3",
  threeD: "M8 2l5 3v6l-5 3-5-3V5zM8 8l5-3M8 8v6M8 8L3 5",
  embroidery: "M3 13L13 3M10 3h3v3M4 9l3 3",
  production: "M2 13V7l4 2V7l4 2V4h4v9z",
  business: "M2 13h12M4 13V8M8 13V4M12 13V6",
  settings: "M8 5a3 3 0 1 0 0 6 3 3 0 0 0 0-6M8 1v2M8 13v2M1 8h2M13 8h2",
  support: "M8 14A6 6 0 1 0 8 2a6 6 0 0 0 0 12M6.5 6.5a1.5 1.5 0 1 1 2 1.4V9M8 11v.5",
  star: "M8 2l1.8 3.8 4.2.5-3.1 2.9.8 4.1L8 11.3 4.3 13.3l.8-4.1L2 6.3l4.2-.5z",
  check: "M3 8l3 3 7-7",
  arrow: "M3 8h10M9 4l4 4-4 4",
  triangle: "M8 2l6 11H2zM8 6v3M8 11v.5",
  file: "M4 2h5l3 3v9H4zM9 2v3h3",
  simulation: "M2 8a6 6 0 0 1 12 0M14 8a6 6 0 0 1-12 0M8 5v3l2 2",
  unknown: "M8 14A6 6 0 1 0 8 2a6 6 0 0 0 0 12M8 11v.5M6.5 6a1.5 1.5 0 1 1 2 1.4V9",
  grid: "M2 2h5v5H2zM9 2h5v5H9zM2 9h5v5H2zM9 9h5v5H9z",
};

export type IconProps = { name: string; size?: number; className?: string };

export function Icon({ name, size = 16, className = "" }: IconProps) {
  return (
    <svg
      className={`icon ${className}`}
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={paths[name] ?? paths.unknown} />
    </svg>
  );
}
