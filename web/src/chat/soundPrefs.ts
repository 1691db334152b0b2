// Whether finished and waiting agents play a sound.
import { KEYS, isRecord, readJSON, writeJSON } from "../storage/storage";

export function getSoundEnabled(): boolean {
  const v = readJSON(KEYS.sound);
  return isRecord(v) && typeof v.enabled === "boolean" ? v.enabled : true;
}

export function setSoundEnabled(enabled: boolean): void {
  writeJSON(KEYS.sound, { enabled });
}
