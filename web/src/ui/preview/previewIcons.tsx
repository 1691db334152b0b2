// Icons only the previews and the Web tab use.
import { Svg, type P } from "../icons";

export const IconPick = (p: P) => (
  <Svg {...p}><path d="M4 4l6.5 16 2.3-6.7L19.5 11z" /><path d="M13.5 13.5l5 5" /></Svg>
);
export const IconExternal = (p: P) => (
  <Svg {...p}><path d="M14 4h6v6" /><path d="M20 4l-9 9" /><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5" /></Svg>
);
export const IconSplit = (p: P) => (
  <Svg {...p}><rect x="3" y="4" width="18" height="16" rx="2" /><path d="M12 4v16" /></Svg>
);
export const IconCover = (p: P) => (
  <Svg {...p}><rect x="3" y="4" width="18" height="16" rx="2" /><rect x="6" y="7" width="12" height="10" rx="1" /></Svg>
);
export const IconPhone = (p: P) => (
  <Svg {...p}><rect x="7" y="2.5" width="10" height="19" rx="2.2" /><path d="M11 18.5h2" /></Svg>
);
export const IconPower = (p: P) => (
  <Svg {...p}><path d="M12 3v8" /><path d="M6.3 7.2a8 8 0 1 0 11.4 0" /></Svg>
);
export const IconStop = (p: P) => <Svg {...p}><rect x="6" y="6" width="12" height="12" rx="2" /></Svg>;
export const IconTunnel = (p: P) => (
  <Svg {...p}><path d="M3 20V11a9 9 0 0 1 18 0v9" /><path d="M7.5 20v-8a4.5 4.5 0 0 1 9 0v8" /></Svg>
);
