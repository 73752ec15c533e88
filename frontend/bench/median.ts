// The middle of a bench's runs (the upper middle for an even count): one slow run on a shared
// machine does not move it.
export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
