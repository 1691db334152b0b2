// A guess at a chat entry's height before it is measured. The list places
// entries it has not measured yet by this guess; when an entry above the view
// is measured, the view is moved by the difference, which costs a layout and
// a render of the list in the frame that shows it. Close guesses make that
// rare. The sizes are those of the chat's full-width column (about 690 px);
// a narrower window wraps more lines than guessed.
import type { ChatItem } from "./transcriptItems";

/** One line of body text. */
const LINE_PX = 20.8;
/** Between two blocks of Markdown (paragraphs, headings, lists, tables, code). */
const BLOCK_GAP_PX = 9.4;
/** The actions row below an agent's entry. */
const ACTIONS_PX = 28;
/** A level 1 heading; each level below is smaller, down to level 3. */
const HEADING_PX = 17.6;
const HEADING_STEP_PX = 2;
const CODE_LINE_PX = 17.9;
/** A code block's own padding and head, besides its lines. */
const CODE_PAD_PX = 26;
/** A table: its border, and each row (the head row too). */
const TABLE_PAD_PX = 1;
const TABLE_ROW_PX = 29.75;
/** A quote's padding around its text. */
const QUOTE_PAD_PX = 9;
/** Characters of agent text on one line of the column. */
const AGENT_LINE_CHARS = 100;
/** A user's message: the bubble's padding and border, its lines, and its characters on a line. */
const USER_PAD_PX = 20.2;
const USER_LINE_PX = 18.85;
const USER_LINE_CHARS = 75;
const IMAGE_PX = 220;
/** A closed tool call: its summary line. */
const TOOL_PX = 31;
const OTHER_PX = 36;

const FENCE = /^\s{0,3}(```|~~~)/;
const HEADING = /^\s{0,3}(#{1,6})\s/;
const TABLE_ROW = /^\s*\|/;
const TABLE_RULE = /^\s*\|?[\s:|-]+\|?\s*$/;
const LIST_ITEM = /^\s*([-*+]|\d+[.)])\s/;
const QUOTE = /^\s{0,3}>/;

const lines = (chars: number, perLine: number) => Math.max(1, Math.ceil(chars / perLine));

/** Agent text as the Markdown renderer lays it out: blocks, their lines, the gaps between them. */
export function markdownHeight(text: string): number {
  let height = 0;
  let blocks = 0;
  let para = -1; // characters of the paragraph being read, -1 outside one
  let list = 0; // lines of the list's items read so far
  let item = -1; // characters of the list item being read, -1 outside a list
  let table = 0; // rows of the table being read
  let code = -1; // lines of the fenced block being read, -1 outside one
  let quote = false; // the paragraph being read is quoted
  const block = (px: number) => {
    height += px;
    blocks++;
  };
  const close = () => {
    if (para >= 0) block(LINE_PX * lines(para, AGENT_LINE_CHARS) + (quote ? QUOTE_PAD_PX : 0));
    if (item >= 0) block(LINE_PX * (list + lines(item, AGENT_LINE_CHARS)));
    if (table > 0) block(TABLE_PAD_PX + TABLE_ROW_PX * table);
    para = item = -1;
    list = table = 0;
    quote = false;
  };
  for (const line of text.split("\n")) {
    if (code >= 0) {
      if (FENCE.test(line)) {
        block(CODE_PAD_PX + CODE_LINE_PX * Math.max(1, code));
        code = -1;
      } else code++;
      continue;
    }
    if (FENCE.test(line)) {
      close();
      code = 0;
    } else if (line.trim() === "") close();
    else if (HEADING.test(line)) {
      close();
      const level = HEADING.exec(line)![1]!.length;
      block(HEADING_PX - HEADING_STEP_PX * (Math.min(level, 3) - 1));
    } else if (TABLE_ROW.test(line)) {
      if (table === 0) close();
      if (!TABLE_RULE.test(line)) table++;
    } else if (LIST_ITEM.test(line)) {
      if (item < 0) close();
      else list += lines(item, AGENT_LINE_CHARS);
      item = line.trim().length;
    } else if (item >= 0) item += line.trim().length + 1;
    else {
      if (para < 0) quote = QUOTE.test(line);
      para = Math.max(para, 0) + line.length + 1;
    }
  }
  // an unclosed fence still renders as code
  if (code >= 0) block(CODE_PAD_PX + CODE_LINE_PX * Math.max(1, code));
  close();
  return Math.round(height + BLOCK_GAP_PX * Math.max(0, blocks - 1));
}

function userHeight(text: string, images: number): number {
  let rows = 0;
  if (text) for (const line of text.split("\n")) rows += lines(line.length, USER_LINE_CHARS);
  return Math.round((rows > 0 ? USER_PAD_PX + USER_LINE_PX * rows : 0) + IMAGE_PX * images);
}

const known = new WeakMap<ChatItem, number>();

/** The guessed height of an entry's row, kept per item (an item is replaced when it changes). */
export function estimateHeight(it: ChatItem | undefined): number {
  if (!it) return OTHER_PX;
  let h = known.get(it);
  if (h !== undefined) return h;
  switch (it.kind) {
    case "agent":
      h = ACTIONS_PX + markdownHeight(it.text);
      break;
    case "thinking":
      h = 40 + Math.min(1200, Math.ceil(it.text.length / 90) * 22);
      break;
    case "user":
      h = userHeight(it.text, it.images.length);
      break;
    case "image":
      h = IMAGE_PX;
      break;
    case "tool":
      h = TOOL_PX;
      break;
    default:
      h = OTHER_PX;
  }
  known.set(it, h);
  return h;
}
