// The chat's translation function, given once by the transcript list: a
// translation hook in every row and code block built its own wrapper on each
// mount, on the scroll frame.
import type { TFunction } from "i18next";
import { createContext, useContext } from "react";
import { i18next } from "../../i18n";

export const ChatT = createContext<TFunction>(((...args: Parameters<TFunction>) => i18next.t(...args)) as TFunction);

export function useChatT(): TFunction {
  return useContext(ChatT);
}
