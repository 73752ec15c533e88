// Which view fills the main area. Every workspace is its own module, fetched the first time it shows.
import { lazy } from "react";
import type { ComponentType, LazyExoticComponent } from "react";
import type { PrintMode } from "../model/records";
import type { Area } from "../model/workspaces";
import OperateView from "../features/operate/OperateView";

type View = LazyExoticComponent<ComponentType> | ComponentType;

export const views = {
  HomeView: lazy(() => import("../features/home/HomeView")),
  ThreeDView: lazy(() => import("../features/threed/ThreeDView")),
  EmbroideryView: lazy(() => import("../features/embroidery/EmbroideryView")),
  CameraArea: lazy(() => import("./cameraWorkspace")),
  AiStudio: lazy(() => import("../features/ai/AiStudio")),
  // The production center is part of the main bundle.
  OperateView,
  LaserStudio: lazy(() => import("../features/laser/LaserStudio")),
  CricutArea: lazy(() => import("../features/cricut/CricutArea")),
  DtfStudio: lazy(() => import("../features/dtf/DtfStudio")),
  SublimationStudio: lazy(() => import("../features/sublimation/SublimationStudio")),
  UvStudio: lazy(() => import("../features/uv/UvStudio")),
} satisfies Record<string, View>;

export const CreateTabs = lazy(() => import("../features/create/CreateTabs"));
export const DeviceChooser = lazy(() => import("../features/chooser/DeviceChooser"));

/** The full-screen view for an area, or null for the three-panel layout (CREATE, PRINT with DTG). */
export function fullScreenView(area: Area, printMode: PrintMode): View | null {
  switch (area) {
    case "HOME":
      return views.HomeView;
    case "THREE_D":
      return views.ThreeDView;
    case "EMBROIDERY":
      return views.EmbroideryView;
    case "CAMERA":
      return views.CameraArea;
    case "AI_STUDIO":
      return views.AiStudio;
    case "OPERATE":
      return views.OperateView;
    case "LASER":
      return views.LaserStudio;
    case "CRICUT":
      return views.CricutArea;
    case "SUBLIMATION":
      return views.SublimationStudio;
    case "PRINT":
      return printMode === "DTF" ? views.DtfStudio : printMode === "UV_FLATBED" ? views.UvStudio : null;
    default:
      return null;
  }
}
