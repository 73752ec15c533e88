// Adding the studio's current setup to the queue as one job, and whether that is under way.
import { useState } from "react";
import { useApp } from "../../store/appStore";

export function useAddToQueue(): { adding: boolean; add: (jobName: string) => Promise<void> } {
  const addJobToQueue = useApp((s) => s.addJobToQueue);
  const [adding, setAdding] = useState(false);
  const add = async (jobName: string) => {
    setAdding(true);
    try {
      await addJobToQueue(jobName, 1);
    } finally {
      setAdding(false);
    }
  };
  return { adding, add };
}
