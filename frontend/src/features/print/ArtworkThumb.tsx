// A library card's picture: the stored thumbnail, or the file format in capitals when there is
// none or it cannot be loaded.
import { useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { assetUrl } from "../../store/platform";

export function ArtworkThumb({ artwork }: { artwork: Pick<ArtworkRecord, "thumbPath" | "format"> }) {
  const [failedPath, setFailedPath] = useState<string | null>(null);
  const path = artwork.thumbPath ?? null;
  const usable = path !== null && path !== "" && path !== failedPath;
  return (
    <span className="artwork-card__thumb" aria-hidden="true">
      {usable ? (
        <img
          src={assetUrl(path)}
          alt=""
          loading="lazy"
          draggable={false}
          onError={() => setFailedPath(path)}
        />
      ) : (
        artwork.format.toUpperCase()
      )}
    </span>
  );
}
