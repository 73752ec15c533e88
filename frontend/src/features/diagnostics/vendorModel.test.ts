import { describe, expect, it } from "vitest";
import { localTime } from "../maintenance";
import { shortHash, vendorSummary } from "./vendorModel";

describe("vendor package formats", () => {
  it.each([
    ["e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "e3b0c44298"],
    ["abc", "abc"],
    ["", ""],
  ])("the SHA-256 column shows %s as %s", (sha, shown) => {
    expect(shortHash(sha)).toBe(shown);
  });

  it.each([
    [1, 1023, "1 file, 1023 B"],
    [2, 1024, "2 files, 1.0 KB"],
    [0, 0, "0 files, 0 B"],
    [20000, 1048576, "20000 files, 1.0 MB"],
  ])("%d files of %d bytes read %s", (fileCount, totalBytes, counts) => {
    const generatedAt = "2026-03-04T10:20:30Z";
    expect(vendorSummary({ rootPath: "/media/EPSON", fileCount, totalBytes, generatedAt })).toBe(
      `Scanned /media/EPSON — ${counts} · ${localTime(generatedAt)}`,
    );
  });
});
