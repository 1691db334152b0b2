import "./desktop/installMirror";
import "./styles/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "@tanstack/react-router";
import { initI18n } from "./i18n";
import { applyTheme, currentTheme } from "./appearance/theme";
import { router } from "./router";
import { eventStreams } from "./hosts/events";
import { applyAppFont } from "./terminal/fontPrefs";

import { installShortcutKeys } from "./desktop/installKeys";
import { loadImportedFonts } from "./desktop/importedFonts";
import { applyGlass, glassOffered, readGlass } from "./desktop/glass";
import { getTerminalPrefs } from "./terminal/prefs";

applyTheme(currentTheme());
applyAppFont(getTerminalPrefs());
installShortcutKeys();
if (glassOffered()) applyGlass(readGlass());
void loadImportedFonts().catch(() => undefined);
matchMedia?.("(prefers-color-scheme: dark)").addEventListener?.("change", () => applyTheme(currentTheme()));

document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "hidden") eventStreams.suspendAll();
  else eventStreams.resumeAll();
});

void initI18n().then(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
});
