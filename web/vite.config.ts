import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { readFileSync, existsSync } from "node:fs";
import { resolve } from "node:path";
import { sounds } from "./tools/sounds.ts";

// Fonts ship with the app under /fonts/ (never fetched from elsewhere).
const FONTS: Record<string, string> = {
  "inter-latin.woff2": "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2",
  "inter-latin-ext.woff2": "@fontsource-variable/inter/files/inter-latin-ext-wght-normal.woff2",
  "inter-cyrillic.woff2": "@fontsource-variable/inter/files/inter-cyrillic-wght-normal.woff2",
  "inter-cyrillic-ext.woff2": "@fontsource-variable/inter/files/inter-cyrillic-ext-wght-normal.woff2",
  "inter-greek.woff2": "@fontsource-variable/inter/files/inter-greek-wght-normal.woff2",
  "jetbrains-mono-latin-400.woff2": "@fontsource/jetbrains-mono/files/jetbrains-mono-latin-400-normal.woff2",
  "jetbrains-mono-latin-700.woff2": "@fontsource/jetbrains-mono/files/jetbrains-mono-latin-700-normal.woff2",
  "jetbrains-mono-latin-ext-400.woff2": "@fontsource/jetbrains-mono/files/jetbrains-mono-latin-ext-400-normal.woff2",
  "jetbrains-mono-latin-ext-700.woff2": "@fontsource/jetbrains-mono/files/jetbrains-mono-latin-ext-700-normal.woff2",
  "jetbrains-mono-cyrillic-400.woff2": "@fontsource/jetbrains-mono/files/jetbrains-mono-cyrillic-400-normal.woff2",
  "jetbrains-mono-cyrillic-700.woff2": "@fontsource/jetbrains-mono/files/jetbrains-mono-cyrillic-700-normal.woff2",
};

const FONT_CSS = resolve(import.meta.dirname, "src/styles/fonts.css");
const fontFile = (name: string) => resolve(import.meta.dirname, "node_modules", FONTS[name]!);

function bundledFonts(): Plugin {
  return {
    name: "zorvi-fonts",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if ((req.url ?? "").startsWith("/fonts/fonts.css")) {
          res.setHeader("Content-Type", "text/css");
          res.end(readFileSync(FONT_CSS));
          return;
        }
        const snd = /^\/sounds\/([a-z]+\.mp3)/.exec(req.url ?? "");
        if (snd && sounds()[snd[1]!]) {
          res.setHeader("Content-Type", "audio/mpeg");
          res.end(sounds()[snd[1]!]);
          return;
        }
        const m = /^\/fonts\/([^/?]+)/.exec(req.url ?? "");
        if (!m || !FONTS[m[1]!] || !existsSync(fontFile(m[1]!))) return next();
        res.setHeader("Content-Type", "font/woff2");
        res.end(readFileSync(fontFile(m[1]!)));
      });
    },
    transformIndexHtml() {
      return [
        { tag: "link", attrs: { rel: "preload", href: "/fonts/inter-latin.woff2", as: "font", type: "font/woff2", crossorigin: "" }, injectTo: "head" },
        { tag: "link", attrs: { rel: "stylesheet", href: "/fonts/fonts.css" }, injectTo: "head" },
      ];
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "fonts/fonts.css", source: readFileSync(FONT_CSS) });
      for (const [name, data] of Object.entries(sounds())) this.emitFile({ type: "asset", fileName: `sounds/${name}`, source: data });
      for (const name of Object.keys(FONTS))
        this.emitFile({ type: "asset", fileName: `fonts/${name}`, source: readFileSync(fontFile(name)) });
    },
  };
}

export default defineConfig({
  plugins: [react(), bundledFonts()],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/[name]-[hash:8][extname]",
      },
    },
  },
  server: {
    // the preview frame script is the shell's own file
    fs: { allow: [".", "../shell/src/page_scripts"] },
    proxy: { "/gateway": { target: "http://127.0.0.1:24543", ws: true } },
  },
});
