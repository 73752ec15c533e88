/** The studios' 2D/3D switch: only the flat preview is drawn. */
export function PreviewDimension() {
  return (
    <div role="group" aria-label="Preview dimension" className="segmented">
      <button type="button" aria-pressed>
        2D
      </button>
      <button type="button" disabled title="3D preview not available yet">
        3D
      </button>
    </div>
  );
}
