// Lint for the shell's page scripts (shell/src/**/*.js) with the web client's
// rules. ESLint lints only files below the folder a config is taken from, so
// this config is given with --config from the repository root (`npm run lint`).
import globals from "globals";

import web from "./eslint.config.js";

export default [
  ...web,
  {
    files: ["shell/src/**/*.js"],
    // Classic scripts injected into pages, in the page's world or an isolated one.
    languageOptions: { sourceType: "script", globals: { ...globals.browser } },
    // A page script must never throw into the page: failures it cannot act on are dropped on purpose.
    rules: { "no-empty": ["error", { allowEmptyCatch: true }] },
  },
  {
    // These files are one function expression that the shell calls with its arguments.
    files: ["shell/src/page_scripts/seed.js", "shell/src/platform/command_relay.js"],
    rules: { "@typescript-eslint/no-unused-expressions": "off" },
  },
];
