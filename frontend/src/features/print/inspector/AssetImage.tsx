// A picture from the data folder, or the text that says it cannot be shown.
import { assetUrl } from "./assetUrl";

export function AssetImage({
  path,
  alt,
  missing = "Preview image unavailable",
  className,
}: {
  path: string | null | undefined;
  alt: string;
  missing?: string;
  className?: string;
}) {
  const src = path ? assetUrl(path) : null;
  return src ? <img className={className} src={src} alt={alt} /> : <p className="muted">{missing}</p>;
}
