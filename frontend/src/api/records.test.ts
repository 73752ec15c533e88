// The front end's record types follow the back end's C++ declarations: records.gen.ts is generated
// from them. These literals are what the back end writes; a member added to, renamed in or removed
// from the C++ record makes them stop fitting, and `npm run check` fails here and at every use.
import { describe, expectTypeOf, it } from "vitest";
import type { CommandArgs, CommandReply } from "./commands.gen";
import type { ArtworkRecord, BrushMaskRef, JobSettings } from "./records.gen";

const imported = {
  id: "2b1e0c8e-5d1f-4f7a-9a51-0c3f3d7c2a10",
  fileName: "logo.png",
  sourcePath: "/home/shop/logo.png",
  format: "png",
  widthPx: 1200,
  heightPx: 800,
  dpiX: 300,
  dpiY: 300,
  dpiAssumed: false,
  hasAlpha: true,
  fileSizeBytes: 48213,
  sha256: "9f2c".padEnd(64, "0"),
  thumbPath: "/data/artwork/2b1e/thumb.png",
  previewPath: null,
  importedAt: "2026-12-16T08:00:00Z",
  pureWhite: { nonTransparentPx: 960000, pureWhitePx: 12, nearWhitePx: 3, nearWhiteMin: 250 },
} satisfies ArtworkRecord;

describe("generated record types", () => {
  it("type each command's arguments and reply from the manifest", () => {
    expectTypeOf<CommandReply["import_artwork"]>().toEqualTypeOf<ArtworkRecord>();
    expectTypeOf(imported).toMatchTypeOf<CommandReply["import_artwork"]>();
    expectTypeOf<CommandReply["save_brush_mask"]>().toEqualTypeOf<BrushMaskRef>();
    expectTypeOf<CommandReply["read_brush_mask"]>().toEqualTypeOf<ArrayBuffer>();
    expectTypeOf<CommandReply["get_setting"]>().toEqualTypeOf<string | null>();
    expectTypeOf<CommandArgs["import_flattened_design"]>().toEqualTypeOf<{
      pngBytes: number[];
      name: string;
      dpi: number;
    }>();
  });

  it("name enumeration values and tagged variants as the back end writes them", () => {
    expectTypeOf<JobSettings["mode"]>().toEqualTypeOf<"DTG" | "DTF" | "UV_FLATBED">();
    type Source = NonNullable<JobSettings["texture"]>["source"];
    expectTypeOf<Extract<Source, { kind: "IMAGE" }>>().toEqualTypeOf<{ kind: "IMAGE"; sha256: string }>();
  });
});
