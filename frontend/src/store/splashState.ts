import { create } from "zustand";

// Set once the launch splash has gone, so screens can tell a finished start-up from one still shown behind it.
export const useSplashState = create<{ released: boolean }>(() => ({ released: false }));
export const useSplashReleased = () => useSplashState((s) => s.released);
export const markSplashReleased = () => useSplashState.setState({ released: true });
