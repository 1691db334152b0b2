import { createLazyRoute } from "@tanstack/react-router";
import { SessionPage } from "./SessionPage";

export const Route = createLazyRoute("/session/$paneId")({ component: SessionPage });
