/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The desktop embeds the build output as a fixed set of files, so the chunk names are
// kept predictable: the page, one style sheet, the main script with what the start-up and
// sign-in screens need, and the chunks loaded after them: the hub's screens
// (app-shell-<hash>.js), the hub's answer schemas (answer-schemas-<hash>.js) and the 3D
// viewer (GlbViewer-<hash>.js).
const VIEWER_MODULE = 'glb-viewer';

// The end-to-end tests point the preview server at the hub stub through this
// variable, so the page talks to its own origin only. The hub builds the URLs
// in its answers from the forwarded host, which keeps them on this origin too.
const hubTarget = process.env.BRASSMOOR_HUB_PROXY;
const proxy = hubTarget
  ? Object.fromEntries(
      ['/api', '/hub', '/showcase', '/uploads', '/downloads'].map((prefix) => [
        prefix,
        { target: hubTarget, xfwd: true },
      ]),
    )
  : undefined;

// Everything built lands under build/: CMake names its own folder, a plain
// `npm run build` writes build/web-dist.
const outDir = process.env.BRASSMOOR_WEB_DIST ?? '../build/web-dist';

// The hub origin is one build setting (CMake's BRASSMOOR_HUB_ORIGIN, handed over in
// the environment), so the UI's base URL and the desktop's HTTP scope cannot differ.
// Empty: the desktop UI calls the local development API.
const hubOrigin = process.env.BRASSMOOR_HUB_ORIGIN ?? '';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: { 'import.meta.env.VITE_BRASSMOOR_API_BASE_URL': JSON.stringify(hubOrigin) },
  build: {
    outDir,
    emptyOutDir: true,
    modulePreload: false,
    assetsInlineLimit: 0,
    // The viewer chunk carries the whole 3D library on purpose.
    chunkSizeWarningLimit: 1000,
    rollupOptions: {
      output: {
        chunkFileNames: (chunk) =>
          chunk.name === VIEWER_MODULE || chunk.name === 'GlbViewer'
            ? 'assets/GlbViewer-[hash].js'
            : 'assets/[name]-[hash].js',
      },
    },
  },
  server: { port: 5173, strictPort: true, host: '127.0.0.1', proxy },
  preview: { host: '127.0.0.1', proxy },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
    restoreMocks: true,
  },
});
