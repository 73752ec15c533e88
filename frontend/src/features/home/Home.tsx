import { useEffect, useState } from "react";
import { invoke } from "../../api/client";
import { StatusLine } from "../../components/StatusLine";
import { errorText } from "../../model/errorText";

const sidebarWidthKey = "ui.sidebarWidthPx";

type Reading = { value?: string; error?: string };

/** The start screen; for now it proves the round trip to the back end with one settings read. */
export function Home() {
  const [sidebarWidth, setSidebarWidth] = useState<Reading>({});

  useEffect(() => {
    let live = true;
    invoke<string | null>("get_setting", { key: sidebarWidthKey }).then(
      (value) => live && setSidebarWidth({ value: value ?? "not set" }),
      (error: unknown) => live && setSidebarWidth({ error: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="home">
      <h1 className="home__title">Quorvex Redozu Vizera</h1>
      <StatusLine label={sidebarWidthKey} value={sidebarWidth.value} error={sidebarWidth.error} />
    </main>
  );
}
