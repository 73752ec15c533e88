import { useEffect } from "react";
import { Home } from "./features/home/Home";
import { releaseSplash } from "./splash";

export function App() {
  useEffect(() => {
    releaseSplash();
  }, []);
  return <Home />;
}
