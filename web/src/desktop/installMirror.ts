// Imported first by the page's entry so the mirror sees every later write.
import { installWindowSettingsMirror } from "./settingsMirror";

installWindowSettingsMirror();
