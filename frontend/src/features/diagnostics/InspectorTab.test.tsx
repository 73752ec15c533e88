import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import InspectorTab from "./InspectorTab";

describe("the Inspector tab", () => {
  it("says what it does in the shop's words", () => {
    const html = renderToStaticMarkup(<InspectorTab />);
    expect(html).toContain("Evidence collection — read-only; nothing is ever sent to the printer.");
    expect(html).not.toMatch(/Phase \d/);
  });
});
